/*
 * Checks two framed widgets: the column header above the table rows and the small panel that holds
 * the loop count. headerCaptions walks the header's horizontal layout by position and checks each
 * label's object name, caption and font. loopPanel checks the count field and its caption, their
 * fixed geometry, and that the caption sits left of the field. loopCount types texts into the
 * field and checks what loopCount accepts, that loopText gives the typed text back, and that lock
 * and unlock switch the field's read-only state.
 */
#include <QtTest>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>

#include "conditionlabel.h"
#include "conditionpanel.h"

class tst_TableFrames : public QObject
{
    Q_OBJECT

private slots:
    void headerCaptions();
    void loopPanel();
    void loopCount_data();
    void loopCount();
};

void tst_TableFrames::headerCaptions()
{
    ConditionLabel header;
    QCOMPARE(header.size(), QSize(940, 26));
    QCOMPARE(header.frameShape(), QFrame::StyledPanel);
    QCOMPARE(header.frameShadow(), QFrame::Raised);

    // Checked by position in the layout, so the object names read label, label_8 down to label_2
    // and are not in numeric order.
    const QStringList names = {"label", "label_8", "label_7", "label_6", "label_5", "label_4", "label_3", "label_2"};
    const QStringList captions = {
        "Use?",
        "Time (hh:mm)",
        "H<sub>2</sub> (sccm)",
        "NO/He (sccm)",
        "CO/He (sccm)",
        "<html><head/><body><p>C<span style=\" vertical-align:sub;\">3</span>H<span style=\" vertical-align:sub;\">6"
        "</span>/He (sccm)</p></body></html>",
        "O<sub>2</sub>/He (sccm)",
        "He (sccm)",
    };

    // The captions must stand in the same order as a row's columns.
    auto *layout = qobject_cast<QHBoxLayout *>(header.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 8);
    for (int i = 0; i < 8; ++i) {
        auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        QVERIFY(label);
        QCOMPARE(label->objectName(), names.at(i));
        QCOMPARE(label->text(), captions.at(i));
        // Every caption uses the same 10-point Arial.
        QCOMPARE(label->font().family(), QStringLiteral("Arial"));
        QCOMPARE(label->font().pointSize(), 10);
        // Subscripts only show when the caption is read as rich text.
        if (captions.at(i).contains('<'))
            QVERIFY(label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()));
    }
    // The first column, the "Use?" flag, is capped at 50 pixels wide.
    QCOMPARE(header.findChild<QLabel *>("label")->maximumWidth(), 50);
}

void tst_TableFrames::loopPanel()
{
    ConditionPanel panel;
    QCOMPARE(panel.size(), QSize(170, 95));
    QCOMPARE(panel.frameShape(), QFrame::StyledPanel);

    auto *count = panel.findChild<QLineEdit *>("lineEdit");
    auto *caption = panel.findChild<QLabel *>("label");
    QVERIFY(count);
    QVERIFY(caption);
    QCOMPARE(count->text(), QStringLiteral("1"));
    QCOMPARE(count->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(count->geometry(), QRect(90, 10, 71, 21));
    QCOMPARE(caption->text(), QStringLiteral("Loop(s)"));
    QCOMPARE(caption->geometry(), QRect(10, 10, 71, 21));
    // The caption's right edge is 10 + 71 - 1 = 80, which is left of the field's left edge at 90.
    QVERIFY(caption->geometry().right() < count->geometry().left());
}

void tst_TableFrames::loopCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count"); // 0: refused

    // Accepted counts run from 1 to 99 in plain digits. Blanks around the number and leading zeros
    // are allowed. Zero, 100, signs, fractions, trailing text and numbers too big for an int are
    // refused.
    QTest::newRow("default") << "1" << 1;
    QTest::newRow("two") << "2" << 2;
    QTest::newRow("most") << "99" << 99;
    QTest::newRow("blanks around") << " 3 " << 3;
    QTest::newRow("leading zero") << "07" << 7;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("one too many") << "100" << 0;
    QTest::newRow("words") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("signed") << "+2" << 0;
    QTest::newRow("number and more") << "2x" << 0;
    QTest::newRow("huge") << "99999999999" << 0;
}

void tst_TableFrames::loopCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);

    ConditionPanel panel;
    auto *field = panel.findChild<QLineEdit *>("lineEdit");
    field->setText(text);
    // -7 marks the value as untouched: a refused text must leave the out-parameter as it was.
    int read = -7;
    QCOMPARE(panel.loopCount(&read), count > 0);
    QCOMPARE(read, count > 0 ? count : -7);
    // loopText returns the text as typed, blanks and leading zeros included, not the parsed count.
    QCOMPARE(panel.loopText(), text);

    panel.lock();
    QVERIFY(field->isReadOnly());
    panel.unlock();
    QVERIFY(!field->isReadOnly());
}

QTEST_MAIN(tst_TableFrames)
#include "tst_tableframes.moc"
