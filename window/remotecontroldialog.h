#ifndef REMOTECONTROLDIALOG_H
#define REMOTECONTROLDIALOG_H

#include <QDialog>
#include <QStringList>

namespace Ui {
class RemoteControlDialog;
}

// Settings > Remote control…: whether other STARS nodes may drive the run, and which. It says at once
// what is wrong with what was typed, or why the change cannot be made now, and keeps OK disabled
// until the list may be taken; the caller applies nodes().
class RemoteControlDialog : public QDialog
{
    Q_OBJECT

public:
    // `current`: the list in force. `fromOption`: --remote-control set it for this session. `busy`: a
    // run is going on.
    RemoteControlDialog(const QStringList &current, bool fromOption, bool busy, QWidget *parent = nullptr);
    ~RemoteControlDialog() override;

    // The nodes that may drive once accepted; empty turns remote control off.
    QStringList nodes() const { return wanted; }

public slots:
    // A run started or ended while the form is open: what may change changes with it.
    void setBusy(bool busy);

private:
    void check();

    Ui::RemoteControlDialog *ui;
    QStringList current;
    bool fromOption;
    bool busy;
    QStringList wanted;
};

#endif // REMOTECONTROLDIALOG_H
