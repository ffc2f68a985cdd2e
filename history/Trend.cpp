#include "history/Trend.h"

#include "common/LanguageTable.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

// The two-sided 95 % quantiles of Student's t for 3 to 8 degrees of freedom (the line through 5 to 10
// runs): with so few runs the normal 1.96 would call a slope significant far too often.
constexpr std::array<double, TrendMaxRuns - 1> TQuantile975{0.0,      0.0,      0.0,      3.182446, 2.776445,
                                                            2.570582, 2.446912, 2.364624, 2.306004};
static_assert(TrendMinRuns - 2 >= 3, "the table starts at three degrees of freedom");

TrendLimit Drift(const std::vector<int32_t>& y, int32_t lower, int32_t upper, double& slope) {
    const auto n = int(y.size());
    const double xMean = (n - 1) / 2.0;
    double yMean = 0.0;
    for (const int32_t v : y)
        yMean += v;
    yMean /= n;
    double sxx = 0.0;
    double sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        sxx += (i - xMean) * (i - xMean);
        sxy += (i - xMean) * (y[size_t(i)] - yMean);
    }
    slope = sxy / sxx;
    const double intercept = yMean - slope * xMean;
    double sse = 0.0;
    for (int i = 0; i < n; ++i) {
        const double residual = y[size_t(i)] - (intercept + slope * i);
        sse += residual * residual;
    }
    // |t| = |b| / sqrt(sse / (n - 2) / sxx) > q, squared so that a series exactly on its line (sse = 0)
    // needs no division.
    const double q = TQuantile975[size_t(n - 2)];
    if (slope == 0.0 || slope * slope * sxx * (n - 2) <= q * q * sse) return TrendLimit::None;
    const double ahead = intercept + slope * (n - 1 + TrendLookAhead);
    if (slope > 0 && ahead >= upper) return TrendLimit::Upper;
    if (slope < 0 && ahead <= lower) return TrendLimit::Lower;
    return TrendLimit::None;
}

} // namespace

TrendWarning AssessTrend(const std::vector<TrendSample>& series) {
    TrendWarning warning;
    std::vector<int32_t> values; // newest first while collecting
    for (auto it = series.rbegin(); it != series.rend() && int(values.size()) < TrendMaxRuns; ++it) {
        if (!it->passed || !it->measured) continue;
        if (values.empty()) {
            warning.lower = it->lower;
            warning.upper = it->upper;
        }
        values.push_back(*it->measured);
    }
    if (values.empty()) return warning;
    warning.newest = values.front();

    // A tenth of the band, compared as integers: ten times the distance against the width.
    const int64_t width = int64_t(warning.upper) - warning.lower;
    if ((int64_t(warning.upper) - warning.newest) * 10 <= width)
        warning.nearLimit = TrendLimit::Upper;
    else if ((int64_t(warning.newest) - warning.lower) * 10 <= width)
        warning.nearLimit = TrendLimit::Lower;

    if (int(values.size()) < TrendMinRuns) return warning;
    std::reverse(values.begin(), values.end());
    warning.runs = int(values.size());
    warning.drift = Drift(values, warning.lower, warning.upper, warning.slope);
    return warning;
}

QString TrendWarningText(int slice, const TrendWarning& warning) {
    static_assert(TrendLookAhead == 3, "the words say three runs");
    QStringList sentences;
    if (warning.drift != TrendLimit::None) {
        const bool upper = warning.drift == TrendLimit::Upper;
        sentences << TranslateText(upper ? u"Slice %1 is drifting towards its upper limit (%2 ml): "
                                           "the trend of its last %3 passed runs reaches it "
                                           "within three runs."_s
                                         : u"Slice %1 is drifting towards its lower limit (%2 ml): "
                                           "the trend of its last %3 passed runs reaches it "
                                           "within three runs."_s)
                         .arg(slice)
                         .arg(upper ? warning.upper : warning.lower)
                         .arg(warning.runs);
    }
    if (warning.nearLimit != TrendLimit::None) {
        const bool upper = warning.nearLimit == TrendLimit::Upper;
        sentences << TranslateText(upper ? u"Slice %1 measured %2 ml in its last passed run, within "
                                           "a tenth of the band from its upper limit (%3 ml)."_s
                                         : u"Slice %1 measured %2 ml in its last passed run, within "
                                           "a tenth of the band from its lower limit (%3 ml)."_s)
                         .arg(slice)
                         .arg(warning.newest)
                         .arg(upper ? warning.upper : warning.lower);
    }
    return sentences.join(QLatin1Char(' '));
}
