/*
 * Tests a frame widget, StatusPanel, that shows the run's state and the link's state in labels
 * found by object name. form checks the panel's frame and the geometry, text and font of four
 * labels, and picks each label by the data row's tag. setters checks that setStatus and
 * setStarsStatus each change only their own value label and leave the captions alone. starsState
 * checks that setStarsState sets the stars label's text, tool tip and a text colour per tone, and
 * that setStarsRetry fills a separate retry line. Each test builds its own panel, so no state
 * carries over between them.
 */
#include <QtTest>

#include <QLabel>

#include "statuspanel.h"

class tst_StatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void setters();
    void starsState();
};

// Each row's tag is also the object name of the label it describes, because form looks the label
// up with currentDataTag(); renaming a row without renaming the label makes findChild return null.
void tst_StatusPanel::form_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");

    QTest::newRow("label") << QRect(10, 10, 91, 21) << "Status" << false;
    QTest::newRow("label_2") << QRect(10, 40, 91, 21) << "Stars" << false;
    QTest::newRow("Status") << QRect(70, 10, 101, 21) << "Idle" << true;
    QTest::newRow("StarsStatus") << QRect(70, 40, 101, 21) << "Unknown" << true;
}

void tst_StatusPanel::form()
{
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    QFETCH(bool, bold);

    StatusPanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("StatusPanel"));
    QCOMPARE(panel.size(), QSize(170, 95));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Frame"));
    QCOMPARE(panel.frameShape(), QFrame::StyledPanel);
    QCOMPARE(panel.frameShadow(), QFrame::Raised);

    // currentDataTag() returns a const char *, so it is turned into a QString before it is used as
    // an object name.
    auto *label = panel.findChild<QLabel *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(label);
    QCOMPARE(label->geometry(), rect);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().family(), QStringLiteral("Arial"));
    QCOMPARE(label->font().pointSize(), 10);
    QCOMPARE(label->font().bold(), bold);
    // Both sides are cast to int so QCOMPARE gets one type for the actual and the expected weight.
    QCOMPARE(label->font().weight(), bold ? int(QFont::Bold) : int(QFont::Normal));
}

void tst_StatusPanel::setters()
{
    StatusPanel panel;
    auto *status = panel.findChild<QLabel *>("Status");
    auto *stars = panel.findChild<QLabel *>("StarsStatus");

    // The stars value is set first, so "Idle" still showing in Status proves that setStarsStatus
    // leaves the run's label untouched.
    panel.setStarsStatus(QStringLiteral("Connected"));
    QCOMPARE(status->text(), QStringLiteral("Idle"));
    QCOMPARE(stars->text(), QStringLiteral("Connected"));

    panel.setStatus(QStringLiteral("Running"));
    QCOMPARE(status->text(), QStringLiteral("Running"));
    QCOMPARE(stars->text(), QStringLiteral("Connected"));

    panel.setStatus(QStringLiteral("Idle"));
    QCOMPARE(status->text(), QStringLiteral("Idle"));
    QCOMPARE(stars->text(), QStringLiteral("Connected"));
    // The captions never change.
    QCOMPARE(panel.findChild<QLabel *>("label")->text(), QStringLiteral("Status"));
    QCOMPARE(panel.findChild<QLabel *>("label_2")->text(), QStringLiteral("Stars"));
}

void tst_StatusPanel::starsState()
{
    StatusPanel panel;
    auto *stars = panel.findChild<QLabel *>("StarsStatus");
    // The retry line starts empty and spans wider than the value labels, below the Stars row.
    auto *retry = panel.findChild<QLabel *>("StarsRetry");
    QVERIFY(retry);
    QCOMPARE(retry->geometry(), QRect(10, 66, 155, 21));
    QVERIFY(retry->text().isEmpty());
    // The colour before any setStarsState call is the baseline that Tone::Plain must restore at
    // the end.
    const QColor plain = stars->palette().color(QPalette::WindowText);

    panel.setStarsState(QStringLiteral("Unreachable"), StatusPanel::Tone::Bad, QStringLiteral("Connection refused"));
    QCOMPARE(stars->text(), QStringLiteral("Unreachable"));
    QCOMPARE(stars->toolTip(), QStringLiteral("Connection refused"));
    const QColor bad = stars->palette().color(QPalette::WindowText);
    panel.setStarsRetry(QStringLiteral("Reconnecting in 4 s"));
    QCOMPARE(retry->text(), QStringLiteral("Reconnecting in 4 s"));

    // The later calls pass an empty tool tip, and the tool tip set with Tone::Bad must be gone
    // afterwards.
    panel.setStarsState(QStringLiteral("Connecting"), StatusPanel::Tone::Waiting, QString());
    const QColor waiting = stars->palette().color(QPalette::WindowText);
    panel.setStarsState(QStringLiteral("Connected"), StatusPanel::Tone::Good, QString());
    const QColor good = stars->palette().color(QPalette::WindowText);
    QVERIFY(stars->toolTip().isEmpty());
    // Three tones that differ from each other and from the plain text.
    QCOMPARE(QSet<QRgb>({plain.rgb(), bad.rgb(), waiting.rgb(), good.rgb()}).size(), 4);
    panel.setStarsState(QStringLiteral("Unknown"), StatusPanel::Tone::Plain, QString());
    QCOMPARE(stars->palette().color(QPalette::WindowText), plain);
    // The run's state keeps its own colour.
    QCOMPARE(panel.findChild<QLabel *>("Status")->palette().color(QPalette::WindowText), plain);
}

QTEST_MAIN(tst_StatusPanel)
#include "tst_statuspanel.moc"
