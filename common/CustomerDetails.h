#pragma once

#include <QString>

// What the calibration service tells of a customer, in the one shape the report, the history's event and the
// certificate share. A field whose query failed stays empty.
struct CustomerDetails {
    QString address;
    QString cityZip;
    QString country;
    QString facility;
    QString email;
};
