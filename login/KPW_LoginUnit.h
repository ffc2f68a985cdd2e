#pragma once

#include <QDialog>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class LabeledEdit;
class ConsoleSession;

// The login dialog: picks the session's language and hands the admitted login and its proxy to the session.
class TFormLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFormLogin(ConsoleSession& session, QWidget* owner = nullptr);

    void ApplyLanguage();
    void ComboBox1Change(QObject* sender);
    void ButtonResetClick(QObject* sender);
    void ButtonLoginClick(QObject* sender);
    void LabelSoftwareVersionMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift);

    // The fields as the operator typed them; the session holds the admitted ones.
    QString UserName() const;
    QString ProbeSerialNumber() const;
    QString CalibrationCode() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFrame* Panel1;
    QLabel* Panel2; // the red title bar; a label carries its caption
    QLabel* LabelSoftwareVersion;
    QFrame* Panel3;
    LabeledEdit* LabeledEditUserName;
    QLabel* StaticText1;
    LabeledEdit* LabeledEditCalibrationCode;
    LabeledEdit* LabeledEditProbeSerialNumber;
    QPushButton* ButtonLogin;
    QPushButton* ButtonReset;
    QFrame* Panel4;
    QComboBox* ComboBox1;
    QLabel* StaticText2;
    QAction* ActionShowCalibrationCode; // the eye inside the calibration-code field
    QLabel* LabelConnecting;            // says that a login's call is running

    static QString TranslateText(const QString& english);
    void ApplyRevealToolTip();
    // While a login's call runs: the wait cursor, Login and Reset disabled, and one line saying so.
    void ShowConnecting(bool connecting);

    ConsoleSession& session_;
};

// The program's version text, shown by both windows.
QString GetVersionText();
