// The scripted operator's eyes: grabs the X screen (not a window of the client) through Qt's xcb platform.
//   kpw_screen shot FILE.png [X Y W H] saves the whole screen, or the rectangle of it
//   kpw_screen darkest X Y W H        prints the lowest grey level (0-255) inside the rectangle
//   kpw_screen mean X Y W H           prints the mean grey level inside the rectangle
// A button's caption is near black while it is enabled and grey while it is disabled, so the darkest pixel
// of a button tells the operator whether it may press it.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

int Usage() {
    std::fputs("usage: kpw_screen shot FILE.png [X Y W H] | darkest X Y W H | mean X Y W H\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    // Always the real X display: the point is to see what the operator sees.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2) return Usage();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("kpw_screen: no screen\n", stderr);
        return 1;
    }
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fputs("kpw_screen: the screen could not be grabbed\n", stderr);
        return 1;
    }
    const QString command = args.at(1);
    // The rectangle given by the last four arguments from `first` on, clipped to the screen; empty when the
    // arguments are not four numbers.
    auto rectangle = [&args, &image](qsizetype first) -> QRect {
        if (args.size() != first + 4) return {};
        bool ok[4] = {};
        const QRect wanted(args.at(first).toInt(&ok[0]), args.at(first + 1).toInt(&ok[1]),
                           args.at(first + 2).toInt(&ok[2]), args.at(first + 3).toInt(&ok[3]));
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return {};
        return wanted.intersected(image.rect());
    };
    if (command == u"shot"_s && (args.size() == 3 || args.size() == 7)) {
        const QRect area = args.size() == 7 ? rectangle(3) : image.rect();
        if (area.isEmpty()) return Usage();
        if (!image.copy(area).save(args.at(2), "PNG")) {
            std::fprintf(stderr, "kpw_screen: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        return 0;
    }
    if ((command == u"darkest"_s || command == u"mean"_s) && args.size() == 6) {
        const QRect area = rectangle(2);
        if (area.isEmpty()) {
            std::fputs("kpw_screen: no rectangle on the screen\n", stderr);
            return 1;
        }
        int darkest = 255;
        qint64 sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const int grey = qGray(row[x]);
                darkest = std::min(darkest, grey);
                sum += grey;
            }
        }
        const qint64 count = qint64(area.width()) * area.height();
        std::printf("%d\n", command == u"darkest"_s ? darkest : int(sum / count));
        return 0;
    }
    return Usage();
}
