#pragma once

#include "certificate/ReportObjects.h"

#include <vector>

// The two pages of the certificate as designed: every object with its place, look and design text.
// The maker's details come from the deployment settings in effect.
std::vector<ReportPage> CertificateTemplatePages();
