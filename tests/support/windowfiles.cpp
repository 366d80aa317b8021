/*
 * Helpers for tests that drive the main window the way an operator would, finding its rows,
 * actions, gas panels and labels by object name with findChild and reading or setting their texts.
 * Each lookup returns the found pointer unchecked, so a wrong name gives a null pointer that the
 * caller dereferences. pressExecute sets up the answers to the boxes before it fires Execute, and
 * rowSetPoints and safeStateLines build the set-point lines a test expects to see leave.
 * initializeReportingClosed must come after the window exists and before a run starts, since it
 * freezes the link's and the tracker's clocks and feeds every panel a report of 0.
 */
#include "windowfiles.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include "condition.h"
#include "kofloc8500.h"
#include "fakeclock.h"
#include "linkliveness.h"
#include "mainwindow.h"
#include "modalanswer.h"
#include "setpointtracker.h"
#include "starsmessage.h"

Condition *tableRow(MainWindow &w, int n)
{
    // Object names are zero-padded to two digits, so row 3 is "condition_03" and row 15 is
    // "condition_15".
    return w.findChild<Condition *>(QStringLiteral("condition_%1").arg(n, 2, 10, QLatin1Char('0')));
}

QAction *windowAction(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

QStringList tableLines(MainWindow &w)
{
    QStringList out;
    // The loop assumes all fifteen rows exist; a missing one gives a null pointer that the next
    // line dereferences.
    for (int n = 1; n <= 15; ++n)
        out << tableRow(w, n)->getParameters().join(QLatin1Char(','));
    return out;
}

void setRow(MainWindow &w, int n, const QStringList &fields)
{
    tableRow(w, n)->setParameters(fields);
}

QLineEdit *rowField(MainWindow &w, int n, const char *name)
{
    return tableRow(w, n)->findChild<QLineEdit *>(QLatin1String(name));
}

Kofloc8500 *gasPanel(MainWindow &w, const QString &panel)
{
    return w.findChild<Kofloc8500 *>(panel);
}

QLineEdit *panelField(MainWindow &w, const QString &panel, const char *name)
{
    return gasPanel(w, panel)->findChild<QLineEdit *>(QLatin1String(name));
}

QString panelText(MainWindow &w, const QString &panel, const char *name)
{
    return panelField(w, panel, name)->text();
}

QString labelText(MainWindow &w, const char *name)
{
    return w.findChild<QLabel *>(QLatin1String(name))->text();
}

std::shared_ptr<QVector<SeenBox>> pressExecute(MainWindow &w)
{
    // The answers are set up before the action fires so that they are in place for any box it
    // opens; the shared pointer then collects what was seen.
    auto boxes = answerBoxes({QMessageBox::Ok, QMessageBox::Ok});
    windowAction(w, "actionExecute")->trigger();
    // A wait of zero still processes pending events, so work the trigger posted runs before the
    // boxes are returned.
    QTest::qWait(0);
    return boxes;
}

QStringList rowSetPoints(const QStringList &values)
{
    // The panel order matches the order of `values`, which must hold at least six entries.
    static const char *const panels[] = {"H2", "NO", "CO", "C3H6", "O2", "He"};
    QStringList closing;
    QStringList opening;
    for (int i = 0; i < 6; ++i) {
        const QString line = QStringLiteral("%1_8500.1 SetSettingValue %2").arg(QLatin1String(panels[i]), values.at(i));
        (values.at(i) == QLatin1String("0") || values.at(i).isEmpty() ? closing : opening) << line;
    }
    return closing + opening;
}

QStringList safeStateLines()
{
    return {"H2_8500.1 SetSettingValue 0", "NO_8500.1 SetSettingValue 0", "CO_8500.1 SetSettingValue 0",
            "C3H6_8500.1 SetSettingValue 0", "O2_8500.1 SetSettingValue 0"};
}

bool initializeReportingClosed(MainWindow &w)
{
    // invokeMethod by name returns false when the window has no invokable "initialize", which ends
    // the setup early.
    if (!QMetaObject::invokeMethod(&w, "initialize"))
        return false;
    // Stopped: the link stays alive and no set-point's deadline passes.
    static const FakeClock stopped(FakeClock::defaultStart(), 0);
    w.linkLiveness()->setClock(&stopped);
    // Marks one line as just received, so the link starts out alive under the stopped clock.
    w.linkLiveness()->lineReceived();
    w.setPointTracker()->setClock(&stopped);
    for (const char *node : {"H2", "NO", "CO", "C3H6", "O2", "He"}) {
        for (const char *query : {"GetSettingValue", "GetPresentValue"}) {
            StarsMessage value;
            // Builds a reply carrying the value 0 for this node and query.
            value.parse(QStringLiteral("%1_8500.1>Ostrelle @%2 0").arg(QLatin1String(node), QLatin1String(query)));
            // The fourth character tells the two queries apart: 'S' in "GetSettingValue", 'P' in
            // "GetPresentValue".
            const char *slot = query[3] == 'S' ? "updateSettingValue" : "updatePresentValue";
            if (!QMetaObject::invokeMethod(&w, slot, Q_ARG(StarsMessage, value)))
                return false;
        }
    }
    return true;
}
