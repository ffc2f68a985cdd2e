#pragma once

#include <QDialog>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class LabeledEdit;

// The login dialog. After a successful login it stays alive, hidden: its three fields are the session's
// user name, probe serial number and calibration code.
class TFormLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFormLogin(QWidget* owner = nullptr);

    void ApplyLanguage();
    void ComboBox1Change(QObject* sender);
    void ButtonResetClick(QObject* sender);
    void ButtonLoginClick(QObject* sender);
    void LabelSoftwareVersionMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift);

    // The session, as the operator typed it: the rest of the program reads it here, not from the edits.
    QString UserName() const;
    QString ProbeSerialNumber() const;
    QString CalibrationCode() const;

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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString TranslateText(const QString& english) const;
    void ApplyRevealToolTip();
};

// The program's version text, shown by both windows.
QString GetVersionText();

// The login window of the process; set by the entry point.
extern TFormLogin* FormLogin;
