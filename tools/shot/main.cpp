// ostrelle-shot OUT.png: shows the main window as an operator sees it once connected. It starts the
// simulator in-process on a free loopback port, runs Core against it with a throw-away key list, fills a
// few rows of the table, waits until every panel shows its present and set value and saves the window.

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

#include "condition.h"
#include "core.h"
#include "keyfile.h"
#include "kofloc8500.h"
#include "mainwindow.h"
#include "simulatedflowcontroller.h"
#include "stars.h"
#include "starssimulator.h"

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "ostrelle-shot: %s\n", qPrintable(text));
    return 1;
}

bool panelsShowValues(MainWindow *window)
{
    const QList<Kofloc8500 *> panels = window->findChildren<Kofloc8500 *>();
    if (panels.size() != 6)
        return false;
    for (Kofloc8500 *panel : panels) {
        for (const char *name : {"PV", "SV"}) {
            if (panel->findChild<QLineEdit *>(QLatin1String(name))->text().isEmpty())
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // A picture needs no screen; a platform chosen by the caller still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("usage: ostrelle-shot OUT.png"));
    const QString out = args.at(1);

    QTemporaryDir keys;
    QString error;
    const QString keyFile = keys.filePath(QStringLiteral("Ostrelle.key"));
    if (!keys.isValid() || !KeyFile::write(keyFile, 16, &error))
        return fail(QStringLiteral("cannot write a key file: %1").arg(error));

    StarsSimulator simulator;
    if (!simulator.loadKeyDirectory(keys.path(), &error))
        return fail(error);
    simulator.setTimeConstant(0);
    if (!simulator.listen(QHostAddress::LocalHost, 0))
        return fail(QStringLiteral("cannot listen: %1").arg(simulator.errorString()));

    // The state of the first row of the table below, as if it had just been sent.
    const struct {
        const char *node;
        const char *value;
    } flows[] = {{"H2_8500", "0"}, {"NO_8500", "5"}, {"CO_8500", "10"},
                 {"C3H6_8500", "2.5"}, {"O2_8500", "4"}, {"He_8500", "78.5"}};
    for (const auto &flow : flows) {
        simulator.flowController(QLatin1String(flow.node))
            ->handleCommand(QStringLiteral("SetSettingValue"), QLatin1String(flow.value));
    }

    Core core(simulator.serverPort(), keyFile);
    MainWindow *window = core.mainWindow;

    const QStringList rows[] = {
        {"1", "0:30", "0", "5", "10", "2.5", "4", "78.5"},
        {"1", "1:00", "0", "0", "0", "0", "0", "100"},
        {"1", "2:00", "10", "0", "0", "0", "0", "90"},
        {"1", "0:15", "0", "0", "0", "0", "0", "100"},
    };
    for (int i = 0; i < 4; ++i) {
        window->findChild<Condition *>(QStringLiteral("condition_%1").arg(i + 1, 2, 10, QLatin1Char('0')))
            ->setParameters(rows[i]);
    }

    QDeadlineTimer deadline(10000);
    while (!panelsShowValues(window)) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the panels did not fill within 10 s"));
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();

    if (!window->grab().save(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("%s\n", qPrintable(out));

    delete window;
    delete core.stars;
    return 0;
}
