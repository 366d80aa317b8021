#include <QClipboard>
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include "kofloc8500.h"
#include "modalanswer.h"

class tst_Kofloc8500 : public QObject
{
    Q_OBJECT

private slots:
    // A sequence of answers left over by a failed test must not answer the next test's boxes.
    void init() { stopAnsweringBoxes(); }
    void form_data();
    void form();
    void slotsInDeclarationOrder();
    void commandLines_data();
    void commandLines();
    void enterBeforeStartUpDoesNothing();
    void confirmedValue_data();
    void confirmedValue();
    void confirmedValueIsReadWhenAnswered();
    void enterOnRejectedTextSaysWhy_data();
    void enterOnRejectedTextSaysWhy();
    void typedValueRefused_data();
    void typedValueRefused();
    void guardedValue_data();
    void guardedValue();
    void declinedValueAsksBack_data();
    void declinedValueAsksBack();
    void displayedValues();
    void newestValueOncePerFrame();
    void newValueRepaintsTheFieldAlone();
    void longValueShowsWhole_data();
    void longValueShowsWhole();
    void staleUntilFresh();
    void offlineAndBack();
    void unconfirmedValueRevertsOnFocusLoss();
    void alarmTurnsThePvFieldRed();

private:
    static void pressEnterInSv(Kofloc8500 &panel);
};

void tst_Kofloc8500::pressEnterInSv(Kofloc8500 &panel)
{
    QTest::keyClick(panel.findChild<QLineEdit *>("SV"), Qt::Key_Return);
}

// A started H2 panel whose start-up lines are already out of the way.
struct StartedPanel {
    StartedPanel()
    {
        panel.nodeName = QStringLiteral("H2_8500.1");
        panel.initialize();
        spy.clear();
    }
    Kofloc8500 panel;
    QSignalSpy spy{&panel, &Kofloc8500::sendMessageToStars};
};

void tst_Kofloc8500::form_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");

    QTest::newRow("GasName") << "QLabel" << QRect(10, 10, 101, 21) << "Gas";
    QTest::newRow("label_2") << "QLabel" << QRect(10, 40, 31, 21) << "PV";
    QTest::newRow("label_3") << "QLabel" << QRect(10, 70, 31, 21) << "SV";
    QTest::newRow("PV") << "QLineEdit" << QRect(50, 40, 61, 20) << "";
    QTest::newRow("SV") << "QLineEdit" << QRect(50, 70, 61, 20) << "";
}

void tst_Kofloc8500::form()
{
    QFETCH(QString, kind);
    QFETCH(QRect, rect);
    QFETCH(QString, text);

    Kofloc8500 panel;
    QCOMPARE(panel.objectName(), QStringLiteral("Kofloc8500"));
    QCOMPARE(panel.size(), QSize(120, 100));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Frame"));
    QCOMPARE(panel.frameShape(), QFrame::StyledPanel);
    QCOMPARE(panel.frameShadow(), QFrame::Plain);
    QVERIFY(panel.nodeName.isEmpty());

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget *child = panel.findChild<QWidget *>(name);
    QVERIFY2(child, qPrintable(name));
    QCOMPARE(QString::fromLatin1(child->metaObject()->className()), kind);
    QCOMPARE(child->geometry(), rect);
    QCOMPARE(child->font().family(), QStringLiteral("Arial"));
    QCOMPARE(child->font().pointSize(), 10);

    if (auto *label = qobject_cast<QLabel *>(child)) {
        QCOMPARE(label->text(), text);
    } else {
        auto *edit = qobject_cast<QLineEdit *>(child);
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(edit->isReadOnly(), name == QLatin1String("PV"));
    }
}

void tst_Kofloc8500::slotsInDeclarationOrder()
{
    const QStringList expected = {
        "getIsBusy()", "getPresentValue()", "getSettingValue()", "getIntegratedValue()", "getVersion()",
        "getPattern()", "getMode()", "setSettingValue(QString)", "setResetIntegratedValue()",
        "setMaximumRateDisplay(QString)", "setMaximumIntegratedDisplay(QString)", "setValveControl(QString)",
        "setUpperLimit(QString)", "setLowerLimit(QString)", "setRemoteControl(QString)", "setAutoUpdate(bool)",
        "getAutoUpdate()", "changeSettingValue()", "updatePresentValue(QString)", "updateSettingValue(QString)"};
    const QStringList expectedSignals = {"sendMessageToStars(QString)", "changeSettingValue(QString)", "notice(QString)"};

    const QMetaObject *meta = &Kofloc8500::staticMetaObject;
    QStringList slotList, signalList;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QString signature = QString::fromLatin1(m.methodSignature());
        if (m.methodType() == QMetaMethod::Signal) {
            signalList << signature;
        } else if (m.methodType() == QMetaMethod::Slot) {
            QCOMPARE(m.access(), QMetaMethod::Public);
            QCOMPARE(m.returnType(), int(QMetaType::Void));
            slotList << signature;
        }
    }
    QCOMPARE(slotList, expected);
    QCOMPARE(signalList, expectedSignals);
}

void tst_Kofloc8500::commandLines_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QVariant>("argument"); // invalid: the slot takes none
    QTest::addColumn<QString>("line");

    const QVariant none;
    QTest::newRow("getIsBusy") << QByteArray("getIsBusy") << none << "H2_8500.1 IsBusy";
    QTest::newRow("getPresentValue") << QByteArray("getPresentValue") << none << "H2_8500.1 GetValue";
    QTest::newRow("getSettingValue") << QByteArray("getSettingValue") << none << "H2_8500.1 GetSettingValue";
    QTest::newRow("getIntegratedValue") << QByteArray("getIntegratedValue") << none
                                        << "H2_8500.1 GetIntegratedValue";
    QTest::newRow("getVersion") << QByteArray("getVersion") << none << "H2_8500.1 GetVersion";
    QTest::newRow("getPattern") << QByteArray("getPattern") << none << "H2_8500.1 GetPattern";
    QTest::newRow("getMode") << QByteArray("getMode") << none << "H2_8500.1 GetMode";
    QTest::newRow("setSettingValue run value") << QByteArray("setSettingValue") << QVariant(QStringLiteral("20"))
                                               << "H2_8500.1 SetSettingValue 20";
    QTest::newRow("setSettingValue fraction") << QByteArray("setSettingValue") << QVariant(QStringLiteral("0.25"))
                                              << "H2_8500.1 SetSettingValue 0.25";
    QTest::newRow("setResetIntegratedValue") << QByteArray("setResetIntegratedValue") << none
                                             << "H2_8500.1 ResetIntegratedValue";
    QTest::newRow("setMaximumRateDisplay") << QByteArray("setMaximumRateDisplay") << QVariant(QStringLiteral("100"))
                                           << "H2_8500.1 SetMaximumRateDisplay 100";
    QTest::newRow("setMaximumIntegratedDisplay")
        << QByteArray("setMaximumIntegratedDisplay") << QVariant(QStringLiteral("9999"))
        << "H2_8500.1 SetMaximumIntegratedDisplay 9999";
    QTest::newRow("setValveControl") << QByteArray("setValveControl") << QVariant(QStringLiteral("OPEN"))
                                     << "H2_8500.1 SetValveControl OPEN";
    QTest::newRow("setValveControl empty") << QByteArray("setValveControl") << QVariant(QString())
                                           << "H2_8500.1 SetValveControl ";
    QTest::newRow("setUpperLimit untouched") << QByteArray("setUpperLimit") << QVariant(QStringLiteral(" 1,5 x "))
                                             << "H2_8500.1 SetUpperLimit  1,5 x ";
    QTest::newRow("setLowerLimit") << QByteArray("setLowerLimit") << QVariant(QStringLiteral("-2"))
                                   << "H2_8500.1 SetLowerLimit -2";
    QTest::newRow("setRemoteControl") << QByteArray("setRemoteControl") << QVariant(QStringLiteral("ON"))
                                      << "H2_8500.1 SetControl ON";
    QTest::newRow("setAutoUpdate true") << QByteArray("setAutoUpdate") << QVariant(true)
                                        << "H2_8500.1 SetAutoUpdate 1";
    QTest::newRow("setAutoUpdate false") << QByteArray("setAutoUpdate") << QVariant(false)
                                         << "H2_8500.1 SetAutoUpdate 2";
    QTest::newRow("getAutoUpdate") << QByteArray("getAutoUpdate") << none << "H2_8500.1 GetAutoUpdate";
}

void tst_Kofloc8500::commandLines()
{
    QFETCH(QByteArray, slot);
    QFETCH(QVariant, argument);
    QFETCH(QString, line);

    Kofloc8500 panel;
    panel.nodeName = QStringLiteral("H2_8500.1");
    QSignalSpy spy(&panel, &Kofloc8500::sendMessageToStars);

    bool invoked = false;
    if (!argument.isValid())
        invoked = QMetaObject::invokeMethod(&panel, slot.constData());
    else if (argument.type() == QVariant::Bool)
        invoked = QMetaObject::invokeMethod(&panel, slot.constData(), Q_ARG(bool, argument.toBool()));
    else
        invoked = QMetaObject::invokeMethod(&panel, slot.constData(), Q_ARG(QString, argument.toString()));
    QVERIFY2(invoked, slot.constData());

    // A set-point is followed by a question for what the controller took.
    QStringList expected{line};
    if (slot == "setSettingValue")
        expected << QStringLiteral("H2_8500.1 GetSettingValue");
    QStringList lines;
    for (const QList<QVariant> &args : qAsConst(spy))
        lines << args.at(0).toString();
    QCOMPARE(lines, expected);
    // A command slot never touches the displayed values.
    QVERIFY(panel.findChild<QLineEdit *>("PV")->text().isEmpty());
    QVERIFY(panel.findChild<QLineEdit *>("SV")->text().isEmpty());
}

void tst_Kofloc8500::enterBeforeStartUpDoesNothing()
{
    Kofloc8500 panel;
    panel.nodeName = QStringLiteral("H2_8500.1");
    panel.findChild<QLineEdit *>("SV")->setText(QStringLiteral("12.5"));
    QSignalSpy spy(&panel, &Kofloc8500::sendMessageToStars);

    {
        BoxAnswerer answerer(QMessageBox::Yes);
        pressEnterInSv(panel);
        QCoreApplication::processEvents(); // give the timer its turn: it must find no box
        QCOMPARE(answerer.seen().size(), 0);
        QCOMPARE(spy.count(), 0);
    }

    // After a repeated start-up one Enter still asks once and sends once. Start-up itself sends
    // nothing: the controllers' start-up lines are the session's.
    panel.initialize();
    panel.initialize();
    BoxAnswerer answerer(QMessageBox::Yes);
    pressEnterInSv(panel);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 12.50"));
}

void tst_Kofloc8500::confirmedValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");

    QTest::newRow("fraction") << "12.5" << "H2_8500.1 SetSettingValue 12.50";
    QTest::newRow("integer") << "7" << "H2_8500.1 SetSettingValue 7.00";
    QTest::newRow("rounded") << "0.126" << "H2_8500.1 SetSettingValue 0.13";
    QTest::newRow("zero") << "0" << "H2_8500.1 SetSettingValue 0.00";
}

void tst_Kofloc8500::confirmedValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, line);

    StartedPanel started;
    auto *sv = started.panel.findChild<QLineEdit *>("SV");
    QTest::keyClicks(sv, typed);

    BoxAnswerer answerer(QMessageBox::Yes);
    pressEnterInSv(started.panel);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Confirmation"));
    QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Change Setting Value?"));
    QCOMPARE(answerer.seen().at(0).parent, &started.panel);
    QCOMPARE(answerer.seen().at(0).standardButtons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(started.spy.count(), 2);
    QCOMPARE(started.spy.at(0).at(0).toString(), line);
    QCOMPARE(started.spy.at(1).at(0).toString(), QStringLiteral("H2_8500.1 GetSettingValue"));
    QCOMPARE(sv->text(), typed); // the field keeps what was typed until a value arrives
}

void tst_Kofloc8500::typedValueRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");

    QTest::newRow("not a number") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("a point alone") << "." << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("nan word") << "nan" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
    QTest::newRow("negative") << "-0.001" << false << 0.0;
    QTest::newRow("minus zero is zero") << "-0" << true << 0.0;
    QTest::newRow("plain") << "2.5" << true << 2.5;
}

// What a typed text means: a finite number of sccm, 0 or more, or a refusal that says why.
void tst_Kofloc8500::typedValueRefused()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);

    double read = -1.0;
    QString why;
    QCOMPARE(Kofloc8500::readTypedValue(text, &read, &why), accepted);
    if (accepted) {
        QCOMPARE(read, value);
        QVERIFY(!std::signbit(read)); // "-0" never goes out as "-0.00"
        return;
    }
    QCOMPARE(why, QStringLiteral("\"%1\" is not a number of sccm of 0 or more.").arg(text));

    // Typed: the filter keeps digits and one point, so only "" and "." reach Yes; refused, nothing
    // is sent and the field shows the last reported value again.
    StartedPanel started;
    started.panel.updateSettingValue(QStringLiteral("4"));
    started.panel.showNewestValues();
    auto *sv = started.panel.findChild<QLineEdit *>("SV");
    sv->clear();
    QTest::keyClicks(sv, text);
    if (text != QLatin1String("") && text != QLatin1String(".")) {
        QVERIFY(sv->text() != text);
        return;
    }
    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    pressEnterInSv(started.panel);
    QTRY_COMPARE(boxes->size(), 2);
    stopAnsweringBoxes();
    QCOMPARE(boxes->at(1).title, QStringLiteral("Set value refused"));
    QCOMPARE(boxes->at(1).text, why + QStringLiteral(" Nothing was sent."));
    QCOMPARE(started.spy.count(), 0);
    QCOMPARE(sv->text(), QStringLiteral("4"));
}

// Text the filter rejects can still stand in the field: the "?" of an unknown value, or what was
// pasted over it. Enter then asks nothing and sends nothing, but says why.
void tst_Kofloc8500::enterOnRejectedTextSaysWhy_data()
{
    QTest::addColumn<QString>("pasted"); // empty: nothing pasted
    QTest::addColumn<QString>("shown");

    QTest::newRow("unknown value") << "" << "?";
    QTest::newRow("pasted comma") << "1,5" << "1,5";
    QTest::newRow("pasted words") << "ten sccm" << "ten sccm";
}

void tst_Kofloc8500::enterOnRejectedTextSaysWhy()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    StartedPanel started;
    QSignalSpy notices(&started.panel, &Kofloc8500::notice);
    started.panel.markSettingValueUnknown(QStringLiteral("H2 answered GetSettingValue with \"Er: Busy.\""));
    auto *sv = started.panel.findChild<QLineEdit *>("SV");
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        sv->selectAll();
        sv->paste();
    }
    QCOMPARE(sv->text(), shown);
    started.spy.clear();

    BoxAnswerer answerer(QMessageBox::Yes);
    pressEnterInSv(started.panel);
    spinEvents();
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(started.spy.count(), 0);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("\"%1\" is not a number of sccm; nothing was sent.").arg(shown));
}

void tst_Kofloc8500::confirmedValueIsReadWhenAnswered()
{
    StartedPanel started;
    QTest::keyClicks(started.panel.findChild<QLineEdit *>("SV"), QStringLiteral("5"));

    // A set value arrives from the node while the box is open, before the operator answers.
    QTimer::singleShot(0, &started.panel, [&started] {
        started.panel.updateSettingValue(QStringLiteral("8"));
        started.panel.showNewestValues();
    });
    BoxAnswerer answerer(QMessageBox::Yes);
    pressEnterInSv(started.panel);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(started.spy.count(), 2);
    QCOMPARE(started.spy.at(0).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 8.00"));
}

void tst_Kofloc8500::declinedValueAsksBack_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(QMessageBox::No);
    QTest::newRow("Escape") << int(QMessageBox::Escape);
}

void tst_Kofloc8500::declinedValueAsksBack()
{
    QFETCH(int, answer);

    StartedPanel started;
    QTest::keyClicks(started.panel.findChild<QLineEdit *>("SV"), QStringLiteral("12.5"));

    BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
    pressEnterInSv(started.panel);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(started.spy.count(), 1);
    QCOMPARE(started.spy.at(0).at(0).toString(), QStringLiteral("H2_8500.1 GetSettingValue"));
}

void tst_Kofloc8500::guardedValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // what the guard answers; empty lets the value go
    QTest::addColumn<double>("asked");    // the value the guard was asked about
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("allowed") << "12.5" << "" << 12.5 << QStringList{"H2_8500.1 SetSettingValue 12.50"};
    QTest::newRow("refused") << "12.5" << "O2/He flows." << 12.5 << QStringList();
    QTest::newRow("judged as sent") << "0.004" << "" << 0.0 << QStringList{"H2_8500.1 SetSettingValue 0.00"};
    QTest::newRow("large") << "20000" << "Above the ceiling." << 20000.0 << QStringList();
}

// The panel asks whatever guard it was given, with the value exactly as it would go out, and on a
// refusal sends nothing, says why and shows the controller's last reported value again.
void tst_Kofloc8500::guardedValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(double, asked);
    QFETCH(QStringList, sent);

    StartedPanel p;
    QList<double> seen;
    p.panel.setSetPointGuard([&](double value) {
        seen << value;
        return refusal;
    });
    p.panel.updateSettingValue(QStringLiteral("3"));
    p.panel.showNewestValues(); // the fields change at the end of the turn
    p.panel.findChild<QLineEdit *>("SV")->setText(typed);

    auto boxes = answerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    pressEnterInSv(p.panel);
    QTRY_VERIFY(!boxes->isEmpty());
    QCOMPARE(seen, QList<double>{asked});
    QStringList lines;
    for (const QList<QVariant> &args : qAsConst(p.spy))
        lines << args.at(0).toString();
    // A value that went out is read back; only the set-points matter here.
    QCOMPARE(lines.filter(QStringLiteral(" SetSettingValue ")), sent);
    if (!refusal.isEmpty()) {
        QTRY_COMPARE(boxes->size(), 2);
        QCOMPARE(boxes->at(1).title, QStringLiteral("Set value refused"));
        QCOMPARE(boxes->at(1).text, refusal + QStringLiteral(" Nothing was sent."));
        QCOMPARE(boxes->at(1).icon, QMessageBox::Warning);
        QCOMPARE(p.panel.findChild<QLineEdit *>("SV")->text(), QStringLiteral("3"));
    } else {
        QCOMPARE(p.panel.findChild<QLineEdit *>("SV")->text(), typed);
    }
}

void tst_Kofloc8500::displayedValues()
{
    Kofloc8500 panel;
    auto *pv = panel.findChild<QLineEdit *>("PV");
    auto *sv = panel.findChild<QLineEdit *>("SV");
    QSignalSpy spy(&panel, &Kofloc8500::sendMessageToStars);

    panel.updatePresentValue(QStringLiteral("12.35"));
    panel.showNewestValues();
    QCOMPARE(pv->text(), QStringLiteral("12.35"));

    QTest::keyClicks(sv, QStringLiteral("42"));
    panel.updateSettingValue(QStringLiteral("3.5"));
    panel.showNewestValues();
    QCOMPARE(sv->text(), QStringLiteral("3.5"));
    QCOMPARE(pv->text(), QStringLiteral("12.35"));

    // A value equal to what was typed over it still replaces the typing.
    sv->clear();
    QTest::keyClicks(sv, QStringLiteral("7"));
    panel.updateSettingValue(QStringLiteral("3.5"));
    panel.showNewestValues();
    QCOMPARE(sv->text(), QStringLiteral("3.5"));

    panel.setGasName(QStringLiteral("C<sub>3</sub>H<sub>6</sub>/He"));
    QCOMPARE(panel.findChild<QLabel *>("GasName")->text(), QStringLiteral("C<sub>3</sub>H<sub>6</sub>/He"));
    QCOMPARE(spy.count(), 0);
}

void tst_Kofloc8500::newestValueOncePerFrame()
{
    Kofloc8500 panel;
    auto *pv = panel.findChild<QLineEdit *>("PV");
    auto *sv = panel.findChild<QLineEdit *>("SV");
    auto *frame = panel.findChild<QTimer *>("frameTimer");
    QVERIFY(frame);
    QVERIFY(!frame->isActive());
    QSignalSpy pvChanges(pv, &QLineEdit::textChanged);
    QSignalSpy svChanges(sv, &QLineEdit::textChanged);

    // A burst within one turn: nothing is laid out while it lasts, and the turn's last value is shown
    // as soon as the event loop is back, not a frame later.
    for (int i = 1; i <= 100; ++i) {
        panel.updatePresentValue(QString::number(i));
        panel.updateSettingValue(QString::number(-i));
    }
    QCOMPARE(pvChanges.count(), 0);
    QVERIFY(frame->isActive());
    QCOMPARE(frame->interval(), 0);
    QTRY_COMPARE(pv->text(), QStringLiteral("100"));
    QCOMPARE(sv->text(), QStringLiteral("-100"));
    QCOMPARE(pvChanges.count(), 1);
    QCOMPARE(svChanges.count(), 1);

    // Right after a frame, the next value waits for the frame's end, however many come meanwhile. (A
    // frame starts again here, so that no pause of the test itself can have used it up.)
    panel.showNewestValues();
    panel.updatePresentValue(QStringLiteral("101"));
    panel.updatePresentValue(QStringLiteral("102"));
    QVERIFY(frame->isActive());
    QVERIFY2(frame->interval() > 0 && frame->interval() <= Kofloc8500::frameMilliseconds,
             qPrintable(QString::number(frame->interval())));
    QCOMPARE(pv->text(), QStringLiteral("100"));
    panel.showNewestValues();
    QVERIFY(!frame->isActive());
    QCOMPARE(pv->text(), QStringLiteral("102"));
    QCOMPARE(sv->text(), QStringLiteral("-100")); // no new set value, so no new text
    QCOMPARE(pvChanges.count(), 2);
    QCOMPARE(svChanges.count(), 1);

    // The same value again costs no new text.
    panel.updatePresentValue(QStringLiteral("102"));
    panel.showNewestValues();
    QCOMPARE(pvChanges.count(), 2);
}

// Counts the paint events of the objects it watches.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

void tst_Kofloc8500::newValueRepaintsTheFieldAlone()
{
    Kofloc8500 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The first paint of the whole panel, out of the way before counting.
    panel.repaint();
    QCoreApplication::processEvents();
    auto *pv = panel.findChild<QLineEdit *>("PV");
    PaintCounter panelPaints, fieldPaints;
    panel.installEventFilter(&panelPaints);
    pv->installEventFilter(&fieldPaints);

    panel.updatePresentValue(QStringLiteral("12.35"));
    panel.showNewestValues();
    QTRY_VERIFY(fieldPaints.count > 0);
    QCoreApplication::processEvents();
    QCOMPARE(panelPaints.count, 0);
}

void tst_Kofloc8500::longValueShowsWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("PV") << "PV";
    QTest::newRow("SV") << "SV";
}

void tst_Kofloc8500::longValueShowsWhole()
{
    // A value wider than the field must not scroll to its tail ("235e+04" for 1.235e+04).
    QFETCH(QString, field);
    Kofloc8500 panel;
    panel.show();
    auto *edit = panel.findChild<QLineEdit *>(field);
    auto show = [&](const QString &text) {
        if (field == QLatin1String("PV"))
            panel.updatePresentValue(text);
        else
            panel.updateSettingValue(text);
        panel.showNewestValues();
    };
    const int room = edit->contentsRect().width() - 4;

    show(QStringLiteral("1.235e+04"));
    QCOMPARE(edit->text(), QStringLiteral("1.235e+04"));
    QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room,
             qPrintable(QStringLiteral("%1 pt").arg(edit->font().pointSizeF())));
    QVERIFY(edit->font().pointSizeF() >= 7.0);

    show(QStringLiteral("12.35"));
    QCOMPARE(edit->font().pointSizeF(), 10.0);
    QCOMPARE(edit->font().family(), QStringLiteral("Arial"));
}

namespace {

bool isStale(QLineEdit *field)
{
    const bool grey = field->palette().color(QPalette::Text) == QColor(Qt::gray);
    // The mark and what it looks like go together.
    if (grey != field->property("stale").toBool())
        qWarning("stale mark and colour disagree");
    return grey && field->property("stale").toBool();
}

} // namespace

void tst_Kofloc8500::staleUntilFresh()
{
    Kofloc8500 panel;
    auto *pv = panel.findChild<QLineEdit *>("PV");
    auto *sv = panel.findChild<QLineEdit *>("SV");
    panel.updatePresentValue(QStringLiteral("12.35"));
    panel.updateSettingValue(QStringLiteral("20"));
    panel.showNewestValues(); // the fields change at the end of the turn
    QVERIFY(!isStale(pv));
    QVERIFY(!isStale(sv));

    // The values stay readable but greyed, and each comes back on its own fresh value.
    panel.markStale();
    QVERIFY(isStale(pv));
    QVERIFY(isStale(sv));
    QCOMPARE(pv->text(), QStringLiteral("12.35"));
    QCOMPARE(sv->text(), QStringLiteral("20"));
    panel.updatePresentValue(QStringLiteral("12.4"));
    panel.showNewestValues(); // the fields change at the end of the turn
    QVERIFY(!isStale(pv));
    QVERIFY(isStale(sv));
    panel.updateSettingValue(QStringLiteral("20"));
    panel.showNewestValues(); // the fields change at the end of the turn
    QVERIFY(!isStale(sv));

    panel.markPresentValueStale();
    QVERIFY(isStale(pv));
    QVERIFY(!isStale(sv));
    panel.markSettingValueStale();
    QVERIFY(isStale(sv));
}

void tst_Kofloc8500::offlineAndBack()
{
    StartedPanel started;
    Kofloc8500 &panel = started.panel;
    auto *pv = panel.findChild<QLineEdit *>("PV");
    auto *sv = panel.findChild<QLineEdit *>("SV");
    panel.updatePresentValue(QStringLiteral("5"));
    panel.updateSettingValue(QStringLiteral("5"));
    panel.showNewestValues(); // the fields change at the end of the turn

    const QString reason = QStringLiteral("Er: H2_8500 is down.");
    panel.setOffline(reason);
    QVERIFY(!panel.isOnline());
    QVERIFY(!pv->isEnabled());
    QVERIFY(!sv->isEnabled());
    QCOMPARE(panel.toolTip(), reason);
    QCOMPARE(sv->toolTip(), reason);
    QVERIFY(isStale(pv));
    QVERIFY(isStale(sv));
    QCOMPARE(pv->text(), QStringLiteral("5"));

    // Back: usable again, but greyed until the controller speaks.
    panel.setOnline();
    QVERIFY(pv->isEnabled());
    QVERIFY(sv->isEnabled());
    QVERIFY(panel.toolTip().isEmpty());
    QVERIFY(isStale(pv));
    panel.updatePresentValue(QStringLiteral("5.1"));
    panel.showNewestValues(); // the fields change at the end of the turn
    QVERIFY(!isStale(pv));
    QCOMPARE(started.spy.count(), 0);
}

void tst_Kofloc8500::unconfirmedValueRevertsOnFocusLoss()
{
    StartedPanel started;
    auto *sv = started.panel.findChild<QLineEdit *>("SV");
    started.panel.updateSettingValue(QStringLiteral("3.5"));
    started.panel.showNewestValues(); // the fields change at the end of the turn

    // Typed, never sent: leaving the field shows what the controller holds again.
    sv->selectAll();
    QTest::keyClicks(sv, QStringLiteral("42"));
    QCOMPARE(sv->text(), QStringLiteral("42"));
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(sv, &leave);
    QCOMPARE(sv->text(), QStringLiteral("3.5"));
    QCOMPARE(started.spy.count(), 0);

    // The confirmation box takes the focus while it asks: that is no leaving, and the value asked
    // about is the one sent.
    sv->selectAll();
    QTest::keyClicks(sv, QStringLiteral("12.5"));
    const auto boxSeen = actOnDialog([sv](QDialog *dialog) {
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(sv, &away);
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            box->button(QMessageBox::Yes)->click();
    });
    pressEnterInSv(started.panel);
    QVERIFY(*boxSeen);
    QCOMPARE(started.spy.count(), 2);
    QCOMPARE(started.spy.at(0).at(0).toString(), QStringLiteral("H2_8500.1 SetSettingValue 12.50"));
}

void tst_Kofloc8500::alarmTurnsThePvFieldRed()
{
    Kofloc8500 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *pv = panel.findChild<QLineEdit *>("PV");
    auto *sv = panel.findChild<QLineEdit *>("SV");
    // What the field shows inside its frame, away from the right-aligned text.
    auto background = [](QLineEdit *field) { return field->grab().toImage().pixelColor(4, field->height() / 2); };
    const QColor normal = background(pv);
    panel.updatePresentValue(QStringLiteral("0"));

    panel.setAlarm(true);
    QVERIFY(panel.isAlarmed());
    const QColor red = background(pv);
    QVERIFY2(red.red() > 150 && red.green() < 100 && red.blue() < 100, qPrintable(red.name()));
    QCOMPARE(background(sv), normal);
    // New values keep the red and show as ever.
    panel.updatePresentValue(QStringLiteral("1.235e+04"));
    panel.showNewestValues();
    QCOMPARE(pv->text(), QStringLiteral("1.235e+04"));
    QCOMPARE(background(pv), red);

    panel.setAlarm(false);
    QVERIFY(!panel.isAlarmed());
    QCOMPARE(background(pv), normal);
}

QTEST_MAIN(tst_Kofloc8500)
#include "tst_kofloc8500.moc"
