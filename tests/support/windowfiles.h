#ifndef WINDOWFILES_H
#define WINDOWFILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class Condition;
class MainWindow;
class QAction;

// Looking into the main window by its forms' object names, and the files a test gives it or gets back.

// Row `n` of the table, 1 to 15.
Condition *tableRow(MainWindow &w, int n);
// The window's action of that object name, e.g. "actionSave".
QAction *windowAction(MainWindow &w, const char *name);
// The fifteen rows as parameter-file lines, for before/after comparisons.
QStringList tableLines(MainWindow &w);

// Starts the window's panels without a server, as if every controller had just reported 0, with the
// link's liveness and the set-point confirmation frozen in time: a run can start and nothing times out.
// False when the window could not be driven.
bool initializeReportingClosed(MainWindow &w);

// A file's bytes, or "<unreadable>".
QByteArray fileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);

#endif // WINDOWFILES_H
