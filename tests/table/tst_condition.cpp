/*
 * Tests one table row on its own: its look and default texts, how its time and flow getters read
 * what is typed, when it counts as safe, and how lock and unlock gate the operator's input without
 * blocking a file load. They also cover how setParameters and getParameters carry the eight texts
 * and treat lists that are too long or too short. Each test builds its own Condition and reaches
 * the widgets through findChild by object name. Only the lock test shows the row, since real mouse
 * clicks need an exposed widget.
 */
#include <QtTest>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>

#include "condition.h"

namespace {

// The seven text fields in column order; index 0 is the duration, so the six flows sit at indices
// 1 to 6.
const char *const fieldNames[] = {"time", "h2", "no", "co", "c3h6", "o2", "he"};

QLineEdit *field(Condition &row, const char *name)
{
    auto *edit = row.findChild<QLineEdit *>(QLatin1String(name));
    // Stops the whole run on a missing field, rather than crashing later on a null pointer with no
    // name given.
    if (!edit)
        qFatal("row has no field %s", name);
    return edit;
}

QCheckBox *useBox(Condition &row)
{
    auto *box = row.findChild<QCheckBox *>(QStringLiteral("useButton"));
    if (!box)
        qFatal("row has no useButton");
    return box;
}

// A check box without text reacts only on its indicator, not on the empty rest of the cell.
void clickIndicator(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    // The indicator's rectangle comes from the widget's own style, so the click lands on the box
    // on any platform style.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

QStringList texts(const QString &use, const QString &time, const QString &h2, const QString &no, const QString &co,
                const QString &c3h6, const QString &o2, const QString &he)
{
    // The order is the one setParameters and getParameters use: use flag, duration, then H2, NO,
    // CO, C3H6, O2 and He.
    return {use, time, h2, no, co, c3h6, o2, he};
}

} // namespace

class tst_Condition : public QObject
{
    Q_OBJECT

private slots:
    void freshRow();
    void time_data();
    void time();
    void flows_data();
    void flows();
    void safety_data();
    void safety();
    void lockedRowIgnoresOperator();
    void roundTrip();
    void useEntry_data();
    void useEntry();
    void extraEntriesIgnored();
    void shortListChangesNothing_data();
    void shortListChangesNothing();
};

void tst_Condition::freshRow()
{
    Condition row;
    QCOMPARE(row.size(), QSize(920, 31));
    QCOMPARE(row.maximumHeight(), 40);
    QCOMPARE(row.frameShape(), QFrame::StyledPanel);
    QCOMPARE(row.frameShadow(), QFrame::Raised);

    // A fresh row exports use "0" and duration "00:00", and it counts as timed, unused and safe.
    QCOMPARE(row.getParameters(), texts("0", "00:00", "0", "0", "0", "0", "0", "0"));
    QVERIFY(!row.getIsUsed());
    QVERIFY(row.getIsTimeSet());
    QCOMPARE(row.getTime(), 0.0);
    QVERIFY(row.getIsSafe());

    // The columns must line up with the header: the use box first, then the seven fields in order.
    auto *layout = qobject_cast<QHBoxLayout *>(row.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 8);
    QCOMPARE(layout->itemAt(0)->widget(), useBox(row));
    for (int i = 0; i < 7; ++i) {
        QLineEdit *edit = field(row, fieldNames[i]);
        QCOMPARE(layout->itemAt(i + 1)->widget(), edit);
        QCOMPARE(edit->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(!edit->isReadOnly());
    }
    QVERIFY(useBox(row)->isEnabled());
    QCOMPARE(useBox(row)->minimumWidth(), 50);
}

void tst_Condition::time_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<double>("seconds");

    // Hours and minutes give seconds: 1×3600 + 30×60 = 5400, and 23:59 gives 23×3600 + 59×60 =
    // 86340.
    QTest::newRow("1:30") << "1:30" << true << 5400.0;
    QTest::newRow("23:59") << "23:59" << true << 86340.0;
    QTest::newRow("0:45") << "0:45" << true << 2700.0;
    QTest::newRow("default 00:00") << "00:00" << true << 0.0;
    // An unreadable or out-of-range text still counts as set, but its duration reads as 0; only an
    // empty field is unset.
    QTest::newRow("24:00 out of range") << "24:00" << true << 0.0;
    QTest::newRow("letters") << "ab:cd" << true << 0.0;
    QTest::newRow("minutes need two digits") << "1:5" << true << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void tst_Condition::time()
{
    QFETCH(QString, text);
    QFETCH(bool, isSet);
    QFETCH(double, seconds);

    Condition row;
    field(row, "time")->setText(text);
    QCOMPARE(row.getIsTimeSet(), isSet);
    QCOMPARE(row.getTime(), seconds);
}

void tst_Condition::flows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("decimal point") << "12.5" << 12.5;
    QTest::newRow("exponent") << "1e2" << 100.0;
    QTest::newRow("decimal comma") << "1,5" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("negative") << "-3" << -3.0;
    // Texts toDouble reads as non-finite numbers are no flow either.
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("overflow") << "1e999" << 0.0;
}

void tst_Condition::flows()
{
    QFETCH(QString, text);
    QFETCH(double, value);

    using Getter = double (Condition::*)();
    const Getter getters[] = {&Condition::getH2, &Condition::getNO, &Condition::getCO,
                              &Condition::getC3H6, &Condition::getO2, &Condition::getHe};

    // Each getter must read its own field: put the text into one field at a time, with a
    // distinct marker in every other field.
    for (int target = 0; target < 6; ++target) {
        Condition row;
        for (int i = 0; i < 6; ++i)
            field(row, fieldNames[i + 1])->setText(i == target ? text : QString::number(1000 + i));
        for (int i = 0; i < 6; ++i) {
            const double expected = i == target ? value : 1000.0 + i;
            QVERIFY2((row.*getters[i])() == expected,
                     qPrintable(QStringLiteral("getter %1 with %2 in %3").arg(i).arg(text).arg(fieldNames[target + 1])));
        }
    }
}

void tst_Condition::safety_data()
{
    QTest::addColumn<QString>("h2");
    QTest::addColumn<QString>("o2");
    QTest::addColumn<bool>("safe");

    // A row is unsafe only when both H2 and O2 read as positive finite numbers. Letters,
    // negatives, zero and non-finite texts read as no flow.
    QTest::newRow("h2 without o2") << "5" << "0" << true;
    QTest::newRow("h2 with a trace of o2") << "5" << "0.1" << false;
    QTest::newRow("h2 in letters") << "abc" << "10" << true;
    QTest::newRow("negative h2") << "-1" << "10" << true;
    QTest::newRow("no h2") << "0" << "10" << true;
    QTest::newRow("o2 in letters") << "5" << "abc" << true;
    QTest::newRow("both tiny") << "1e-9" << "1e-9" << false;
    // The run sends 0 for these, so the test must see 0 too.
    QTest::newRow("o2 nan") << "5" << "nan" << true;
    QTest::newRow("h2 overflow") << "1e999" << "10" << true;
    QTest::newRow("o2 inf") << "5" << "inf" << true;
}

void tst_Condition::safety()
{
    QFETCH(QString, h2);
    QFETCH(QString, o2);
    QFETCH(bool, safe);

    Condition row;
    field(row, "h2")->setText(h2);
    field(row, "o2")->setText(o2);
    QCOMPARE(row.getIsSafe(), safe);
    // The use flag and the duration play no part.
    useBox(row)->setChecked(true);
    // Ticking the use box and clearing the duration must leave the safety result as it was.
    field(row, "time")->clear();
    QCOMPARE(row.getIsSafe(), safe);
}

void tst_Condition::lockedRowIgnoresOperator()
{
    Condition row;
    row.show();
    // Mouse clicks need a mapped widget, so the row is shown and the test waits until it is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    row.lock();
    QVERIFY(!useBox(row)->isEnabled());
    clickIndicator(useBox(row));
    QVERIFY(!row.getIsUsed());
    for (const char *name : fieldNames) {
        QLineEdit *edit = field(row, name);
        QVERIFY(edit->isReadOnly());
        // Typing into a read-only field changes nothing, so every text keeps its default.
        QTest::keyClicks(edit, "7");
    }
    QCOMPARE(row.getParameters(), texts("0", "00:00", "0", "0", "0", "0", "0", "0"));

    // A file may be opened during a run: the row takes it and stays locked.
    const QStringList loaded = texts("1", "1:30", "5", "6", "7", "8", "0", "9");
    row.setParameters(loaded);
    QCOMPARE(row.getParameters(), loaded);
    QVERIFY(row.getIsUsed());
    QVERIFY(!useBox(row)->isEnabled());
    for (const char *name : fieldNames)
        QVERIFY(field(row, name)->isReadOnly());

    row.unlock();
    // The loaded use flag was "1", so this click unticks it, proving the box reacts again after
    // unlock.
    clickIndicator(useBox(row));
    QVERIFY(!row.getIsUsed());
    for (const char *name : fieldNames) {
        QLineEdit *edit = field(row, name);
        // Selecting all first makes the typed "2" replace the text instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, "2");
    }
    QCOMPARE(row.getParameters(), texts("0", "2", "2", "2", "2", "2", "2", "2"));
}

void tst_Condition::roundTrip()
{
    // Texts travel exactly as typed: spaces, leading zeros and exponents survive.
    Condition source;
    // The texts include a leading space, leading zeros, an exponent, an empty flow and a decimal
    // comma, none of which the row may rewrite.
    const QStringList typed = texts("1", " 0:45", "007", "1e2", " 12 ", "", "-3.50", "1,5");
    source.setParameters(typed);
    const QStringList exported = source.getParameters();
    QCOMPARE(exported, typed);

    Condition target;
    target.setParameters(exported);
    QCOMPARE(target.getParameters(), typed);
    QCOMPARE(target.getIsUsed(), true);

    // getParameters hands out a copy: changing it later must not reach back into the row.
    QStringList copy = target.getParameters();
    copy[2] = "99";
    QCOMPARE(target.getParameters().at(2), QStringLiteral("007"));
}

void tst_Condition::useEntry_data()
{
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("ticked");

    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("empty") << "" << false;
    // Only an exact "1" ticks the box; a space before it or "true" leaves it unticked.
    QTest::newRow("space before 1") << " 1" << false;
    QTest::newRow("true") << "true" << false;
}

void tst_Condition::useEntry()
{
    QFETCH(QString, use);
    QFETCH(bool, ticked);

    // Start from the opposite state so that both directions are seen to happen.
    Condition row;
    useBox(row)->setChecked(!ticked);
    row.setParameters(texts(use, "1:00", "1", "2", "3", "4", "0", "6"));
    QCOMPARE(row.getIsUsed(), ticked);
    // The exported flag is normalized to "1" or "0", whatever text set it.
    QCOMPARE(row.getParameters().constFirst(), QLatin1String(ticked ? "1" : "0"));
}

void tst_Condition::extraEntriesIgnored()
{
    Condition row;
    // Entries after the eighth are dropped without affecting the first eight.
    row.setParameters(texts("1", "2:00", "1", "2", "3", "4", "5", "6") << "7" << "8");
    QCOMPARE(row.getParameters(), texts("1", "2:00", "1", "2", "3", "4", "5", "6"));
}

void tst_Condition::shortListChangesNothing_data()
{
    QTest::addColumn<QStringList>("list");

    QTest::newRow("empty") << QStringList();
    QTest::newRow("one empty field") << QStringList{""};
    // Seven entries are still too few, so none of them is applied.
    QTest::newRow("seven entries") << QStringList{"0", "9:00", "9", "9", "9", "9", "9"};
}

void tst_Condition::shortListChangesNothing()
{
    QFETCH(QStringList, list);

    // A short line must not leave the row half from one table and half from another.
    Condition row;
    const QStringList before = texts("1", "1:30", "5", "6", "7", "8", "0", "9");
    row.setParameters(before);
    row.setParameters(list);
    QCOMPARE(row.getParameters(), before);
    QVERIFY(row.getIsUsed());
}

QTEST_MAIN(tst_Condition)
#include "tst_condition.moc"
