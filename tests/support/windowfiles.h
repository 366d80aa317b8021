#ifndef WINDOWFILES_H
#define WINDOWFILES_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "files.h"

class Condition;
class Kofloc8500;
class MainWindow;
class QAction;
class QLineEdit;
struct SeenBox;

// Driving the main window as an operator would, by its forms' object names.

// Row `n` of the table, 1 to 15.
Condition *tableRow(MainWindow &w, int n);
// Row `n` set to these fields ("use", "time", then the six flows), as if typed.
void setRow(MainWindow &w, int n, const QStringList &fields);
// A field of row `n` by its object name: "use", "time", "h2" … "he".
QLineEdit *rowField(MainWindow &w, int n, const char *name);
// The window's action of that object name, e.g. "actionSave".
QAction *windowAction(MainWindow &w, const char *name);
// The fifteen rows as parameter-file lines, for before/after comparisons.
QStringList tableLines(MainWindow &w);

// A gas panel by its object name ("H2", "NO", "CO", "C3H6", "O2", "He") and its "PV" or "SV" field.
Kofloc8500 *gasPanel(MainWindow &w, const QString &panel);
QLineEdit *panelField(MainWindow &w, const QString &panel, const char *name);
QString panelText(MainWindow &w, const QString &panel, const char *name);
// The text of the window's label of that object name, e.g. "Status" or "StarsStatus".
QString labelText(MainWindow &w, const char *name);

// Execute answered Ok, and the refusal box (if one comes) answered too; returns the boxes seen.
std::shared_ptr<QVector<SeenBox>> pressExecute(MainWindow &w);

// A row's set-points as they leave, for the six flows H2 … He: the lines it closes first (a value of
// "0", or none), then those it opens.
QStringList rowSetPoints(const QStringList &values);
// The safe state as it leaves: H2, NO/He, CO/He, C3H6/He and O2/He set to 0; He stays.
QStringList safeStateLines();

// Starts the window's panels without a server, as if every controller had just reported 0, with the
// link's liveness and the set-point confirmation frozen in time: a run can start and nothing times out.
// False when the window could not be driven.
bool initializeReportingClosed(MainWindow &w);

#endif // WINDOWFILES_H
