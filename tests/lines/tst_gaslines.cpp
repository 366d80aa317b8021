// The line setup as it is remembered, and the arithmetic that turns a wanted mixture into flows.
// No window: both are plain classes.

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include "compositioncalculator.h"
#include "gaslinesetup.h"

namespace {

using Wanted = std::array<Concentration, GasCount>;

// The tests give the same figure in both units to check the conversion: 1 % is 10000 ppm.
Concentration pct(double v)
{
    return {v, ConcentrationUnit::Percent};
}

Concentration ppm(double v)
{
    return {v, ConcentrationUnit::Ppm};
}

// Cylinders of a typical rig: NO 1 % and C3H6 1 % and O2 10 % and CO 10 % in He; no full scales.
GasLineSetup rig()
{
    GasLineSetup setup;
    // C3H6 is set as 5000 ppm, which is 0.5 %, and the lean-feed row depends on it: 500 ppm at 200
    // sccm needs 500 / 5000 × 200 = 20 sccm.
    for (auto [gas, c] : {std::pair<Gas, Concentration>{Gas::NO, pct(1)}, {Gas::CO, pct(10)},
                          {Gas::C3H6, ppm(5000)}, {Gas::O2, pct(10)}}) {
        // The line is read, changed and written back, so its gas name, node and full scale keep
        // their defaults.
        GasLine line = setup.line(gas);
        line.cylinder = c;
        setup.setLine(gas, line);
    }
    return setup;
}

// A full scale of 0 means the line has no limit, as fullScales shows.
void setFullScale(GasLineSetup &setup, Gas gas, double sccm)
{
    GasLine line = setup.line(gas);
    line.fullScale = sccm;
    setup.setLine(gas, line);
}

} // namespace

// The declaration lets the std::array be a column type in QTest data tables.
Q_DECLARE_METATYPE(Wanted)

class tst_GasLines : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaultsFollowTheCaptions();
    void saveAndLoadRoundTrip();
    void freshSettingsSayNotSetUp();
    void badEntriesFallBack_data();
    void badEntriesFallBack();
    void saveReportsUnwritableFile();
    void controllerNodeNames_data();
    void controllerNodeNames();
    void controllerNodesLookUpAndLoad();

    void workedExamples_data();
    void workedExamples();
    void roundingShowsInFinalConcentrations();
    void refusals_data();
    void refusals();
    void fullScales();

private:
    QSettings *iniSettings();

    // One folder serves the whole test object, so init deletes lines.ini before every test
    // function; otherwise a test could read another test's saved lines.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

void tst_GasLines::init()
{
    QVERIFY(dir.isValid());
    QFile::remove(dir.filePath(QStringLiteral("lines.ini")));
    // The old QSettings is dropped as well, so no cached values outlive the deleted file.
    settings.reset();
}

// Each call replaces the held QSettings with a new one on the same file, so it reads what is on
// disk rather than earlier cached values. Any pointer returned earlier is invalid after the call.
QSettings *tst_GasLines::iniSettings()
{
    settings.reset(new QSettings(dir.filePath(QStringLiteral("lines.ini")), QSettings::IniFormat));
    return settings.get();
}

void tst_GasLines::defaultsFollowTheCaptions()
{
    // The expected names follow gasAt order. By default H2 and He are pure (1e6 ppm is 100 %) and
    // the mixture lines have no concentration.
    const GasLineSetup setup;
    const QStringList gases = {"H2", "NO", "CO", "C3H6", "O2", "He"};
    for (int i = 0; i < GasCount; ++i) {
        const GasLine &line = setup.line(gasAt(i));
        QCOMPARE(line.gas, gases.at(i));
        QVERIFY(!line.hasFullScale());
        QCOMPARE(GasLineSetup::check(gasAt(i), line), QString());
    }
    QCOMPARE(setup.line(Gas::H2).cylinder.ppm(), 1e6);
    QCOMPARE(setup.line(Gas::He).cylinder.ppm(), 1e6);
    // The mixtures wait for the operator's cylinder figures.
    QCOMPARE(setup.line(Gas::NO).cylinder.value, 0.0);
    QCOMPARE(setup.describe(Gas::H2), QStringLiteral("H2 line: H2 100 %, no full scale set"));
    QCOMPARE(setup.describe(Gas::O2), QStringLiteral("O2/He line: O2 in He, concentration not set, no full scale set"));
}

void tst_GasLines::saveAndLoadRoundTrip()
{
    // Every field kind is changed from its default (name, concentration and unit, node, full
    // scale), so the equality below covers them all.
    GasLineSetup setup = rig();
    setFullScale(setup, Gas::NO, 50);
    setFullScale(setup, Gas::He, 200.5);
    GasLine h2 = setup.line(Gas::H2);
    h2.gas = QStringLiteral("D2");
    h2.cylinder = pct(5);
    h2.node = QStringLiteral("D2-rig_B");
    setup.setLine(Gas::H2, h2);

    QString error;
    QVERIFY2(setup.save(*iniSettings(), &error), qPrintable(error));
    // Dropping the writer completes the write before a second QSettings opens the file to read it.
    settings.reset();

    GasLineSetup loaded;
    QCOMPARE(loaded.load(*iniSettings()), QStringList());
    QVERIFY(loaded == setup);
    // The unit is kept as entered: 5000 ppm stays in ppm and does not become 0.5 %.
    QCOMPARE(loaded.line(Gas::C3H6).cylinder.unit, ConcentrationUnit::Ppm);
    QCOMPARE(loaded.describe(Gas::NO), QStringLiteral("NO/He line: NO 1 % in He, full scale 50 sccm"));
    QCOMPARE(loaded.describe(Gas::C3H6), QStringLiteral("C3H6/He line: C3H6 5000 ppm in He, no full scale set"));
    QCOMPARE(loaded.describe(Gas::He), QStringLiteral("He line: He, the balance, full scale 200.5 sccm"));
}

void tst_GasLines::freshSettingsSayNotSetUp()
{
    GasLineSetup setup = rig();
    // An empty file resets the rig's values to the defaults and yields exactly one note.
    const QStringList notes = setup.load(*iniSettings());
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.at(0).contains(QStringLiteral("not set up")), qPrintable(notes.at(0)));
    QVERIFY(setup == GasLineSetup());
}

void tst_GasLines::badEntriesFallBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // empty: the entry is removed
    QTest::addColumn<QString>("noteWords");

    // Each row writes one entry under the GasLines group. noteWords is the text the single note
    // must contain; an empty noteWords marks an edit that is accepted.
    QTest::newRow("concentration above 100 %") << "NO/concentration" << "150" << "NO/concentration";
    QTest::newRow("concentration below 0") << "NO/concentration" << "-1" << "NO/concentration";
    QTest::newRow("concentration in letters") << "NO/concentration" << "one" << "NO/concentration";
    QTest::newRow("unit changed by hand") << "NO/unit" << "ppm" << "";
    // An unknown unit is reported against the concentration entry, and the concentration falls
    // back with it.
    QTest::newRow("unknown unit") << "NO/unit" << "ppb" << "NO/concentration";
    QTest::newRow("negative full scale") << "O2/fullScale" << "-5" << "O2/fullScale";
    QTest::newRow("infinite full scale") << "O2/fullScale" << "inf" << "O2/fullScale";
    QTest::newRow("gas with markup") << "CO/gas" << "<b>CO</b>" << "CO/gas";
    QTest::newRow("missing full scale") << "He/fullScale" << "" << "He/fullScale is missing";
    QTest::newRow("missing gas") << "C3H6/gas" << "" << "C3H6/gas is missing";
    QTest::newRow("missing unit") << "NO/unit" << "" << "NO/unit is missing";
}

void tst_GasLines::badEntriesFallBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, noteWords);

    GasLineSetup setup = rig();
    setFullScale(setup, Gas::O2, 20);
    setFullScale(setup, Gas::He, 100);
    // Saving first gives a complete file, so exactly one entry is then corrupted or removed.
    QVERIFY(setup.save(*iniSettings()));
    QSettings *s = settings.get();
    if (value.isEmpty())
        s->remove(QStringLiteral("GasLines/") + key);
    else
        s->setValue(QStringLiteral("GasLines/") + key, value);
    // sync writes the edit to disk before the writer is dropped and a fresh reader opens the file.
    s->sync();
    settings.reset();

    GasLineSetup loaded;
    const QStringList notes = loaded.load(*iniSettings());
    if (noteWords.isEmpty()) {
        // A hand edit that makes sense is taken as written: the stored 1 now means 1 ppm.
        QCOMPARE(notes, QStringList());
        QCOMPARE(loaded.line(Gas::NO).cylinder.ppm(), 1.0);
        return;
    }
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.at(0).contains(noteWords), qPrintable(notes.at(0)));

    // Only the bad entry falls back; everything else is as saved.
    const QString line = key.section(QLatin1Char('/'), 0, 0);
    const QString entry = key.section(QLatin1Char('/'), 1);
    for (int i = 0; i < GasCount; ++i) {
        const Gas gas = gasAt(i);
        const GasLine &got = loaded.line(gas);
        const GasLine &saved = setup.line(gas);
        const GasLine fallback = GasLineSetup::defaultLine(gas);
        // gasLabel gives names such as "O2/He" or "He", and the part before the slash is compared
        // with the key's line.
        const bool hit = gasLabel(gas).section(QLatin1Char('/'), 0, 0) == line;
        QCOMPARE(got.gas, hit && entry == QLatin1String("gas") ? fallback.gas : saved.gas);
        // A bad unit and a bad concentration both reset the whole cylinder value, so the
        // comparison is made in ppm.
        const bool concentrationHit = hit && (entry == QLatin1String("concentration") || entry == QLatin1String("unit"));
        QCOMPARE(got.cylinder.ppm(), concentrationHit ? fallback.cylinder.ppm() : saved.cylinder.ppm());
        QCOMPARE(got.fullScale, hit && entry == QLatin1String("fullScale") ? fallback.fullScale : saved.fullScale);
    }
}

void tst_GasLines::saveReportsUnwritableFile()
{
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    // Only the owner may read and enter the folder, so creating lines.ini inside it should fail.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Some accounts, such as root, ignore permission bits, and then the refusal cannot be
    // provoked.
    if (QFileInfo(folder).isWritable())
        QSKIP("running with rights that ignore file permissions");
    QSettings s(folder + QStringLiteral("/lines.ini"), QSettings::IniFormat);
    QString error;
    QVERIFY(!rig().save(s, &error));
    QVERIFY2(error.contains(QStringLiteral("lines.ini")), qPrintable(error));
    // Write permission is given back so QTemporaryDir can delete the folder at cleanup.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_GasLines::controllerNodeNames_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("ok");

    // Accepted names use only ASCII letters, digits, _ and -, are not empty, and are shorter than
    // the 65 characters of the last row.
    QTest::newRow("default") << "H2_8500" << true;
    QTest::newRow("letters, digits, _ and -") << "mfc-3_b2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "H2 8500" << false;
    QTest::newRow("tab") << "H2\t8500" << false;
    // The text holds a real backslash followed by t, not a tab.
    QTest::newRow("written tab") << "H2\\t8500" << false;
    QTest::newRow("with the channel") << "H2_8500.1" << false;
    QTest::newRow("arrow") << "H2>8500" << false;
    QTest::newRow("not ASCII") << QString::fromUtf8("H2_\u00e9") << false;
    QTest::newRow("too long") << QString(65, QLatin1Char('a')) << false;
}

void tst_GasLines::controllerNodeNames()
{
    QFETCH(QString, node);
    QFETCH(bool, ok);
    // Only the node differs from a default O2 line, so any refusal comes from the node. The
    // message starts with the line's label "O2/He".
    GasLine line = GasLineSetup::defaultLine(Gas::O2);
    line.node = node;
    const QString why = GasLineSetup::check(Gas::O2, line);
    QCOMPARE(why.isEmpty(), ok);
    if (!ok)
        QVERIFY2(why.startsWith(QStringLiteral("O2/He: the controller node")), qPrintable(why));
}

void tst_GasLines::controllerNodesLookUpAndLoad()
{
    GasLineSetup setup;
    GasLine o2 = setup.line(Gas::O2);
    o2.node = QStringLiteral("O2_b");
    setup.setLine(Gas::O2, o2);
    QCOMPARE(setup.checkNodes(), QString());

    // The one lookup: the set node is O2's, the default one is nobody's any more.
    Gas gas = Gas::He;
    QVERIFY(setup.gasForNode(QStringLiteral("O2_b"), &gas));
    QCOMPARE(gas, Gas::O2);
    QVERIFY(!setup.gasForNode(QStringLiteral("O2_8500"), &gas));

    // Two lines on one controller: refused, naming both lines and the controller.
    GasLineSetup clash = setup;
    GasLine h2 = clash.line(Gas::H2);
    h2.node = QStringLiteral("O2_b");
    clash.setLine(Gas::H2, h2);
    QCOMPARE(clash.checkNodes(), QStringLiteral("H2 and O2/He: both lines name the controller O2_b; each line needs its own."));

    // Saved and read back; settings from before lines had nodes read as the defaults, without a note.
    QVERIFY(setup.save(*iniSettings()));
    GasLineSetup loaded;
    QCOMPARE(loaded.load(*iniSettings()), QStringList());
    QCOMPARE(loaded.node(Gas::O2), QStringLiteral("O2_b"));
    // iniSettings() creates the new object that settings-> then points to, so sync flushes this
    // removal.
    iniSettings()->remove(QStringLiteral("GasLines/O2/node"));
    settings->sync();
    QCOMPARE(loaded.load(*iniSettings()), QStringList());
    QCOMPARE(loaded.node(Gas::O2), QStringLiteral("O2_8500"));

    // A node that is no name, or a clash written by hand: the defaults, and a note that says so.
    iniSettings()->setValue(QStringLiteral("GasLines/NO/node"), QStringLiteral("NO_8500.1"));
    settings->sync();
    QStringList notes = loaded.load(*iniSettings());
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.at(0).contains(QStringLiteral("NO/node \"NO_8500.1\" is not valid")), qPrintable(notes.join('|')));
    QCOMPARE(loaded.node(Gas::NO), QStringLiteral("NO_8500"));
    // A clash differs from a bad name: every line reverts to its default controller, with one note
    // naming both lines.
    iniSettings()->setValue(QStringLiteral("GasLines/NO/node"), QStringLiteral("CO_b"));
    iniSettings()->setValue(QStringLiteral("GasLines/CO/node"), QStringLiteral("CO_b"));
    settings->sync();
    notes = loaded.load(*iniSettings());
    QCOMPARE(notes, QStringList{"NO/He and CO/He: both lines name the controller CO_b; each line needs its own. "
                                "Every line uses its default controller."});
    for (int i = 0; i < GasCount; ++i)
        QCOMPARE(loaded.node(gasAt(i)), defaultGasNode(gasAt(i)));
}

void tst_GasLines::workedExamples_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<Wanted>("wanted");
    QTest::addColumn<QVector<double>>("flows");

    // Array indices follow gasAt: 0 H2, 1 NO, 2 CO, 3 C3H6, 4 O2, 5 He. A zero value means the gas
    // is not wanted.
    Wanted w{};
    w[1] = ppm(1000);
    // flow = wanted / cylinder × total: 1000 / 10000 × 100 = 10 sccm NO, and He makes up the
    // remaining 90.
    QTest::newRow("1000 ppm NO from 1 % at 100") << 100.0 << w << QVector<double>{0, 10, 0, 0, 0, 90};
    w[1] = pct(0.1);
    QTest::newRow("0.1 % NO is 1000 ppm") << 100.0 << w << QVector<double>{0, 10, 0, 0, 0, 90};

    w = Wanted{};
    w[2] = pct(1);
    QTest::newRow("1 % CO from 10 %") << 100.0 << w << QVector<double>{0, 0, 10, 0, 0, 90};
    w[2] = ppm(10000);
    QTest::newRow("10000 ppm CO is 1 %") << 100.0 << w << QVector<double>{0, 0, 10, 0, 0, 90};

    w = Wanted{};
    w[1] = ppm(1000);
    w[2] = pct(1);
    w[3] = ppm(500);
    w[4] = pct(0.5);
    // NO 1000/10000×200 = 20, CO 1/10×200 = 20, C3H6 500/5000×200 = 20, O2 0.5/10×200 = 10, and He
    // gets 200 − 70 = 130.
    QTest::newRow("lean feed at 200") << 200.0 << w << QVector<double>{0, 20, 20, 20, 10, 130};

    w = Wanted{};
    w[0] = pct(5);
    w[1] = ppm(1000);
    // H2 comes from a pure cylinder, so 5 % of 100 sccm is 5 sccm.
    QTest::newRow("H2 and NO") << 100.0 << w << QVector<double>{5, 10, 0, 0, 0, 85};

    w = Wanted{};
    w[1] = pct(1);
    // Asking for the cylinder's own concentration uses all of the total and leaves 0 sccm of He.
    QTest::newRow("the whole cylinder, no balance") << 50.0 << w << QVector<double>{0, 50, 0, 0, 0, 0};

    // With nothing wanted, the whole total is He.
    QTest::newRow("He alone") << 30.0 << Wanted{} << QVector<double>{0, 0, 0, 0, 0, 30};
}

void tst_GasLines::workedExamples()
{
    QFETCH(double, total);
    QFETCH(Wanted, wanted);
    QFETCH(QVector<double>, flows);

    const CompositionResult r = CompositionCalculator(rig()).compute(total, wanted);
    QVERIFY2(r.ok(), qPrintable(r.problems.join(QLatin1Char('\n'))));
    for (int i = 0; i < GasCount; ++i) {
        QVERIFY2(qAbs(r.flows[size_t(i)] - flows.at(i)) < 1e-9,
                 qPrintable(QStringLiteral("%1: %2").arg(gasLabel(gasAt(i))).arg(r.flows[size_t(i)])));
        // Exact figures come out exact: nothing was rounded, so each gas is what was asked.
        if (gasAt(i) != Gas::He)
            QVERIFY(qAbs(r.finalPpm[size_t(i)] - wanted[size_t(i)].ppm()) < 1e-6);
    }
    QCOMPARE(r.total, total);
    // For these whole flows flowText prints the same as QString::number, for example "10".
    QCOMPARE(CompositionCalculator::flowText(r.flows[1]), QString::number(flows.at(1)));
}

void tst_GasLines::roundingShowsInFinalConcentrations()
{
    // 333 ppm NO from 1 % at 70 sccm: 2.331 sccm, sent as 2.33, which is 332.857 ppm.
    Wanted w{};
    w[1] = ppm(333);
    CompositionResult r = CompositionCalculator(rig()).compute(70, w);
    QVERIFY(r.ok());
    QCOMPARE(CompositionCalculator::flowText(r.flows[1]), QStringLiteral("2.33"));
    // He takes the rest of the rounded total: 70 − 2.33 = 67.67.
    QCOMPARE(CompositionCalculator::flowText(r.flows[5]), QStringLiteral("67.67"));
    QVERIFY(qAbs(r.finalPpm[1] - 2.33 * 10000 / 70) < 1e-6);
    QVERIFY(r.finalPpm[1] != 333.0);
    // The He share counts the cylinders' He too.
    QVERIFY(qAbs(r.finalPpm[5] - (1e6 - r.finalPpm[1])) < 1e-6);

    // A coarser step rounds further, and the report follows.
    r = CompositionCalculator(rig(), 0.1).compute(70, w);
    QVERIFY(r.ok());
    QCOMPARE(CompositionCalculator::flowText(r.flows[1]), QStringLiteral("2.3"));
    QVERIFY(qAbs(r.finalPpm[1] - 2.3 * 10000 / 70) < 1e-6);
}

void tst_GasLines::refusals_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<Wanted>("wanted");
    QTest::addColumn<bool>("noNoCylinder");
    QTest::addColumn<QString>("reason");

    Wanted w{};
    w[1] = ppm(1000);
    QTest::newRow("total of 0") << 0.0 << w << false << "total flow must be above 0";
    QTest::newRow("negative total") << -5.0 << w << false << "total flow must be above 0";
    // NaN is refused in the same way as zero and negative totals.
    QTest::newRow("total not a number") << qQNaN() << w << false << "total flow must be above 0";
    // The flag resets NO to its default line, whose cylinder concentration is 0.
    QTest::newRow("NO cylinder not set") << 100.0 << w << true << "NO/He: the cylinder's concentration is not set";

    w = Wanted{};
    w[2] = pct(150);
    QTest::newRow("above 100 %") << 100.0 << w << false << "CO/He: 150 % is not a concentration";
    w[2] = pct(-1);
    QTest::newRow("below 0") << 100.0 << w << false << "CO/He: -1 % is not a concentration";
    w[2] = ppm(2e6);
    QTest::newRow("above a million ppm") << 100.0 << w << false << "CO/He: 2000000 ppm is not a concentration";

    w = Wanted{};
    w[1] = pct(2);
    // 2 % / 1 % × 100 = 200 sccm, above the total of 100.
    QTest::newRow("more than the total") << 100.0 << w << false
                                         << "NO/He: 2 % from a cylinder of 1 % needs 200 sccm, more than the total";
    w = Wanted{};
    w[1] = pct(0.6);
    w[2] = pct(6);
    // NO needs 0.6/1×100 = 60 and CO needs 6/10×100 = 60, which leaves He 100 − 120 = −20.
    QTest::newRow("negative balance") << 100.0 << w << false << "He balance would be -20 sccm";

    w = Wanted{};
    w[0] = pct(1);
    w[4] = pct(1);
    // This pair is refused even though the flows fit within the total.
    QTest::newRow("H2 with O2") << 100.0 << w << false << "H2 and O2 must never flow together";

    w = Wanted{};
    w[1] = ppm(0.4);
    // 0.4 / 10000 × 100 = 0.004 sccm, which is below the 0.01 sccm step.
    QTest::newRow("below the smallest step") << 100.0 << w << false << "less than the smallest step of 0.01 sccm";
}

void tst_GasLines::refusals()
{
    QFETCH(double, total);
    QFETCH(Wanted, wanted);
    QFETCH(bool, noNoCylinder);
    QFETCH(QString, reason);

    GasLineSetup setup = rig();
    if (noNoCylinder)
        setup.setLine(Gas::NO, GasLineSetup::defaultLine(Gas::NO));
    const CompositionResult r = CompositionCalculator(setup).compute(total, wanted);
    QVERIFY(!r.ok());
    // The reason only has to appear in the joined problems, so other problems may be reported
    // alongside it.
    QVERIFY2(r.problems.join(QLatin1Char('\n')).contains(reason), qPrintable(r.problems.join(QLatin1Char('\n'))));
}

void tst_GasLines::fullScales()
{
    Wanted w{};
    w[1] = ppm(1000);
    GasLineSetup setup = rig();
    setFullScale(setup, Gas::NO, 10);
    setFullScale(setup, Gas::He, 90);
    // Exactly at full scale is allowed.
    CompositionResult r = CompositionCalculator(setup).compute(100, w);
    QVERIFY2(r.ok(), qPrintable(r.problems.join(QLatin1Char('\n'))));

    setFullScale(setup, Gas::NO, 9.99);
    setFullScale(setup, Gas::He, 50);
    r = CompositionCalculator(setup).compute(100, w);
    // Each line over its limit gets its own sentence, in line order.
    QCOMPARE(r.problems, QStringList({"NO/He: 10 sccm is above the line's full scale of 9.99 sccm.",
                                      "He: 90 sccm is above the line's full scale of 50 sccm."}));

    // No full scale, no limit.
    setFullScale(setup, Gas::NO, 0);
    setFullScale(setup, Gas::He, 0);
    // Without limits, NO is 1000/10000 × 10000 = 1000 sccm.
    r = CompositionCalculator(setup).compute(10000, w);
    QVERIFY(r.ok());
    QCOMPARE(r.flows[1], 1000.0);
}

QTEST_GUILESS_MAIN(tst_GasLines)
#include "tst_gaslines.moc"
