/*
 * Tests the FP23 panel with two Qt test slots. form builds a panel and checks its own frame
 * properties, then looks up five children by objectName and compares each one's class, geometry
 * and text with a table. operationsDoNothing walks only the methods FP23 itself declares, in
 * declaration order, and matches every slot against a 36-entry table of signatures and return
 * types. It then calls each slot by name and checks that nothing was emitted and the displayed
 * texts are unchanged.
 */
#include <QtTest>

#include <QLabel>
#include <QLineEdit>

#include "fp23.h"

class tst_FP23 : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void operationsDoNothing();
};

void tst_FP23::form()
{
    struct Child {
        const char *name;
        const char *kind;
        QRect rect;
        const char *text;
    };
    // Children are looked up by objectName, so the order of rows does not matter; a missing name
    // fails QVERIFY2 with that name as the message.
    const Child children[] = {
        {"label", "QLabel", QRect(10, 40, 21, 21), "PV"},
        {"label_2", "QLabel", QRect(10, 70, 21, 21), "SV"},
        {"lineEdit", "QLineEdit", QRect(30, 40, 61, 20), ""},
        {"lineEdit_2", "QLineEdit", QRect(30, 70, 61, 20), ""},
        {"label_3", "QLabel", QRect(10, 10, 50, 21), "Gas"},
    };

    FP23 panel;
    QCOMPARE(panel.objectName(), QStringLiteral("FP23"));
    QCOMPARE(panel.size(), QSize(100, 100));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Frame"));
    QCOMPARE(panel.frameShape(), QFrame::StyledPanel);
    QCOMPARE(panel.frameShadow(), QFrame::Plain);

    for (const Child &c : children) {
        auto *w = panel.findChild<QWidget *>(QString::fromLatin1(c.name));
        QVERIFY2(w, c.name);
        QCOMPARE(w->metaObject()->className(), c.kind);
        QCOMPARE(w->geometry(), c.rect);
        QVERIFY2(!w->testAttribute(Qt::WA_SetFont), c.name); // the application's font applies
        // The className check above has already tied each child to QLabel or QLineEdit, so the
        // else branch only ever sees line edits.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QCOMPARE(label->text(), QString::fromLatin1(c.text));
        } else {
            auto *edit = qobject_cast<QLineEdit *>(w);
            QVERIFY(edit->text().isEmpty());
            QVERIFY(!edit->isReadOnly());
            QCOMPARE(edit->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

// Walks the panel's own slots in declaration order, checks each signature and calls each one by name:
// every call must succeed, return an empty result and leave no trace.
void tst_FP23::operationsDoNothing()
{
    struct Operation {
        const char *signature;
        const char *result; // "void", "bool" or "QString"
    };
    const Operation operations[] = {
        {"getIsBusy()", "bool"},
        {"getPresentValue()", "QString"},
        {"getSettingValue()", "QString"},
        {"getOutputPercentage()", "QString"},
        {"getUnit()", "QString"},
        {"getColdJunctionMode()", "QString"},
        {"getDecimalPoint()", "QString"},
        {"setAutoTuning(QString)", "void"},
        {"setControlMode(QString)", "void"},
        {"run()", "void"},
        {"setFixedSettingValue(QString)", "void"},
        {"getFixedSettingValue()", "QString"},
        {"setRunningMode(QString)", "void"},
        {"getRunningMode()", "QString"},
        {"changeSelectedPattern(QString)", "void"},
        {"changeSelectedStep(QString)", "void"},
        {"setStartStep(QString)", "void"},
        {"getStartStep()", "QString"},
        {"setTotalSteps(QString)", "void"},
        {"getTotalSteps()", "QString"},
        {"setStartingSettingValue(QString)", "void"},
        {"getStartingSettingValue()", "QString"},
        {"setStartFromPresentValue(QString)", "void"},
        {"getStartFromPresentValue()", "QString"},
        {"setStepSettingValue(QString)", "void"},
        {"getStepSettingValue()", "QString"},
        {"setStepDuration(QString)", "void"},
        {"getStepDuration()", "void"},
        {"setStepPID(QString)", "void"},
        {"getStepPID()", "void"},
        {"reset()", "void"},
        {"setReporting(QString)", "void"},
        {"getInterval()", "void"},
        {"setInterval(QString)", "void"},
        {"setAutoUpdate(QString)", "void"},
        {"getAutoUpdate()", "void"},
    };
    // Ties the table length to the literal 36 used for the bounds check and the final count below,
    // so a row added without updating them fails here first.
    QCOMPARE(int(std::size(operations)), 36);

    FP23 panel;
    // The spy exists before any slot runs, so an emission from any of the 36 calls is counted at
    // the end.
    QSignalSpy spy(&panel, &FP23::sendMessageToStars);

    const QMetaObject *meta = panel.metaObject();
    QStringList signalList;
    int index = 0;
    // Starting at methodOffset skips the methods inherited from QFrame and its bases, so only
    // FP23's own signals and slots are visited. Signals are collected and skipped, so only slots
    // advance index.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal) {
            signalList << QString::fromLatin1(m.methodSignature());
            continue;
        }
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        // Stops the loop before operations[index] could read past the table when the class
        // declares more slots than there are rows.
        QVERIFY2(index < 36, m.methodSignature().constData());
        const Operation &op = operations[index++];
        QCOMPARE(m.methodSignature().constData(), op.signature);
        QCOMPARE(m.typeName(), op.result);
        QCOMPARE(m.access(), QMetaMethod::Private);

        const QByteArray name = m.name();
        const QString argument = QStringLiteral("42");
        // This only matters for void slots: a one-parameter slot receives "42" as a QString. The
        // bool and QString rows are all called without an argument.
        const bool takesArgument = m.parameterCount() == 1;
        bool invoked = false;
        if (qstrcmp(op.result, "bool") == 0) {
            // Each result starts at a value the slot is not expected to return, so the comparison
            // after the call shows that a return value was written back.
            bool result = true;
            invoked = QMetaObject::invokeMethod(&panel, name.constData(), Q_RETURN_ARG(bool, result));
            QCOMPARE(result, false);
        } else if (qstrcmp(op.result, "QString") == 0) {
            QString result = QStringLiteral("not touched");
            invoked = QMetaObject::invokeMethod(&panel, name.constData(), Q_RETURN_ARG(QString, result));
            QVERIFY2(result.isEmpty(), name.constData());
        } else if (takesArgument) {
            invoked = QMetaObject::invokeMethod(&panel, name.constData(), Q_ARG(QString, argument));
        } else {
            invoked = QMetaObject::invokeMethod(&panel, name.constData());
        }
        // invokeMethod returns false when no slot matches that name and argument list, so a wrong
        // signature fails here.
        QVERIFY2(invoked, name.constData());
    }
    QCOMPARE(index, 36);
    // Exactly one signal may exist besides the slots.
    QCOMPARE(signalList, QStringList({"sendMessageToStars(QString)"}));

    // All 36 calls, including the setters given "42", must leave no emission and no changed field
    // text.
    QCOMPARE(spy.count(), 0);
    QVERIFY(panel.findChild<QLineEdit *>("lineEdit")->text().isEmpty());
    QVERIFY(panel.findChild<QLineEdit *>("lineEdit_2")->text().isEmpty());
    QCOMPARE(panel.findChild<QLabel *>("label_3")->text(), QStringLiteral("Gas"));
}

// QTEST_MAIN supplies main, and the moc include provides the meta-object code that makes the
// private slots discoverable.
QTEST_MAIN(tst_FP23)
#include "tst_fp23.moc"
