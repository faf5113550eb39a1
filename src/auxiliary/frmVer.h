#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCloseEvent;
class QFrame;
class QIcon;
class QLabel;
class QPushButton;

// The about box: the program's name and version and the login name of the
// user. It has no close button and closes with OK (Enter presses it) or
// with Escape, which does what OK does; the window manager's close is
// refused. It deletes itself when
// closed, so the next one reads the login name again. Its title asks for
// "@ＭＳ Ｐゴシック" by name, which registerFontSubstitutions() maps to
// IPA P Gothic.
class frmVer : public QDialog
{
    Q_OBJECT

public:
    // `icon` is the program's icon; `userName` gives the login name
    // (the account database's, unless a test passes its own).
    explicit frmVer(const QIcon &icon, QWidget *parent = nullptr,
                    std::function<QString()> userName = {});

    // Escape: closes the box as OK does, the main window coming forward.
    void reject() override;

signals:
    // OK (or Escape) was pressed and the box is closing: the main window
    // comes forward.
    void closedByOk();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Command1_Click();

    QLabel *Picture1;
    QLabel *Label1;
    QLabel *Label2;
    QFrame *Line1;
    QLabel *Label8;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label4;
    QLabel *Image1;
    QPushButton *Command1;
};
