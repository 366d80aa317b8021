// Renders each panel and table widget to a PNG, so their looks can be checked without a display:
//   QT_QPA_PLATFORM=offscreen ostrelle-grab OUTDIR
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTextStream>

#include <functional>
#include <memory>

#include "condition.h"
#include "conditionlabel.h"
#include "conditionpanel.h"
#include "fp23.h"
#include "kofloc8500.h"
#include "statuspanel.h"

namespace {

// Pairs a picture's base name with a factory, so each widget is built only when its turn comes in
// the loop.
struct Shot {
    QString file;
    std::function<QWidget *()> make;
};

// Values go in as text, and showNewestValues is called only after both updates.
Kofloc8500 *flowPanel(const QString &gas, const QString &pv, const QString &sv)
{
    auto *panel = new Kofloc8500;
    panel->setGasName(gas);
    panel->updatePresentValue(pv);
    panel->updateSettingValue(sv);
    panel->showNewestValues();
    return panel;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = QCoreApplication::arguments();
    // arguments() includes the program name, so exactly one OUTDIR is wanted; a bad call exits
    // with 2, a failed write with 1.
    if (args.size() != 2) {
        err << "usage: ostrelle-grab OUTDIR\n";
        return 2;
    }
    QDir out(args.at(1));
    // mkpath creates OUTDIR and any missing parents, and succeeds if it already exists.
    if (!out.mkpath(QStringLiteral("."))) {
        err << "cannot create " << out.absolutePath() << '\n';
        return 1;
    }

    const QList<Shot> shots = {
        {"kofloc8500-new", [] { return new Kofloc8500; }},
        {"kofloc8500-h2", [] { return flowPanel("H<sub>2</sub>", "0", "0"); }},
        {"kofloc8500-c3h6", [] { return flowPanel("C<sub>3</sub>H<sub>6</sub>/He", "12.35", "20"); }},
        {"kofloc8500-o2", [] { return flowPanel("O<sub>2</sub>/He", "0.001235", "0.25"); }},
        // Texts wider than the fields: a present value in exponent form and a long typed set value.
        {"kofloc8500-long", [] { return flowPanel("NO/He", "1.235e+04", "12345.67"); }},
        {"statuspanel-new", [] { return new StatusPanel; }},
        {"statuspanel-running",
         [] {
             auto *panel = new StatusPanel;
             panel->setStatus("Running");
             panel->setStarsStatus("Connected");
             return panel;
         }},
        {"fp23", [] { return new FP23; }},
        {"conditionlabel", [] { return new ConditionLabel(nullptr); }},
        {"conditionpanel", [] { return new ConditionPanel(nullptr); }},
        {"condition-new", [] { return new Condition(nullptr); }},
        {"condition-filled",
         [] {
             auto *row = new Condition(nullptr);
             // A filled row takes eight fields.
             row->setParameters({"1", "12:30", "20", "100", "5.5", "0.25", "0", "1234.5"});
             return row;
         }},
        {"condition-locked",
         [] {
             auto *row = new Condition(nullptr);
             row->setParameters({"1", "0:05", "0", "0", "0", "0", "50", "250"});
             // Locked after filling, so the picture shows a filled row in its locked state.
             row->lock();
             return row;
         }},
    };

    int failures = 0;
    for (const Shot &shot : shots) {
        // The widget is deleted at the end of each pass, also when its save fails and the loop
        // continues.
        std::unique_ptr<QWidget> widget(shot.make());
        // The widget is never shown: polishing applies the style before grab renders it at its
        // current size.
        widget->ensurePolished();
        const QString path = out.filePath(shot.file + QStringLiteral(".png"));
        const QPixmap picture = widget->grab();
        // A failed save is counted and the remaining pictures are still written.
        if (!picture.save(path)) {
            err << "cannot write " << path << '\n';
            ++failures;
            continue;
        }
        QTextStream(stdout) << path << ' ' << picture.width() << 'x' << picture.height() << '\n';
    }
    // Exits with 1 if any picture could not be saved.
    return failures ? 1 : 0;
}
