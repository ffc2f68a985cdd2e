#include "widgets/SaveFileDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace {

// The list of Qt's dialog, its type and date columns in the program's language.
class FileListInLanguage : public QIdentityProxyModel {
public:
    FileListInLanguage(const QLocale& locale, QObject* parent)
        : QIdentityProxyModel(parent)
        , locale_(locale) {}

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case SizeColumn:
            if (!files->isDir(source)) return locale_.formattedDataSize(files->size(source));
            break;
        case TypeColumn:
            // Qt's catalogues translate a folder's kind in the dialog's context only.
            if (files->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
            break;
        case DateColumn:
            return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int SizeColumn = 1;
    static constexpr int TypeColumn = 2;
    static constexpr int DateColumn = 3;
    QLocale locale_;
};

// The default locale for as long as it lives.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale previous_;
};

} // namespace

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter, const QLocale& locale) {
    // The kinds of files are named in the default locale's language, by the dialog's own thread that reads
    // the folder from the moment the dialog is made until it is gone.
    const DefaultLocale kinds(locale);
    QFileDialog dialog(parent, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setObjectName(QStringLiteral("SaveFileDialog"));
    // Only Qt's own dialog takes a proxy; the system's shows its own list.
    dialog.setProxyModel(new FileListInLanguage(locale, &dialog));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}
