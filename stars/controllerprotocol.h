#ifndef CONTROLLERPROTOCOL_H
#define CONTROLLERPROTOCOL_H

#include <QLatin1String>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtNumeric>

class StarsMessage;

// The flow controllers' language on the STARS link, in one place: every line Ostrelle sends a controller
// (or the server about one) is worded here, and every reply and event a controller sends is read here
// into a typed result. The session sends through it, the breaker's list comes from it, the router reads
// with it and the simulator answers with it, so a word or a rule of the language exists once.
//
// A line's controller is named without its channel ("H2_8500"), as the gas-line setup keeps it; the
// lines address it on channel 1 ("H2_8500.1").
namespace ControllerProtocol {

// The requests a controller takes.
enum class Request {
    IsBusy,
    GetPresentValue, // asked at start-up and by the refresh; the reply carries the present value
    GetValue,        // the controller's own word for its present value; its reply is no value report
    GetSettingValue,
    GetIntegratedValue,
    GetVersion,
    GetPattern,
    GetMode,
    GetAutoUpdate,
    SetSettingValue,
    ResetIntegratedValue,
    SetMaximumRateDisplay,
    SetMaximumIntegratedDisplay,
    SetValveControl,
    SetUpperLimit,
    SetLowerLimit,
    SetControl,
    SetAutoUpdate,
    Other, // a word no controller takes
};

QLatin1String word(Request request);
// The request a command word names; Other for any other word (replies and events included).
Request request(QStringView word);

// "H2_8500" → "H2_8500.1", and back: a name up to its first ".".
QString address(const QString &node);
QStringView nodeOf(QStringView name);

// "H2_8500.1 GetValue", "H2_8500.1 SetUpperLimit 5": the argument goes as given.
QString line(const QString &node, Request request);
QString line(const QString &node, Request request, const QString &argument);

// What a controller is told when the link comes up, or when it is back: its events to this client, its
// present and set value, and automatic updates on. In this order.
QStringList startupLines(const QString &node);
// Presence events ("_Connected", "_Disconnected") come only to clients that listen to the bare name.
QString presenceLine(const QString &node);
// The present value again, and the set value too when `setting`.
QStringList refreshLines(const QString &node, bool setting);

// A set-point as the controller reads it: a run's value with up to ten significant digits ("10",
// "0.25"); a typed value as the operator confirmed it, in hundredths ("12.50"), -0 as 0.
QString amount(double sccm);
QString typedAmount(double sccm);
// The set-point and the question for what the controller took, which confirms it.
QStringList setPointLines(const QString &node, const QString &amount);
// SetAutoUpdate's argument: on is 1 and off is 2, not 0.
QLatin1String autoUpdateArgument(bool on);

// The safe state as one line a controller, "H2_8500.1 SetSettingValue 0", in the order given: Stop sends
// it and the breaker holds it. The one place its lines are built.
QStringList safeStateList(const QStringList &nodes);
// Whether `line` is such a line; its node (as addressed, "H2_8500.1") in `node`.
bool isSafeStateLine(const QString &line, QString *node = nullptr);

// What the simulator answers: "@GetPresentValue 12.5", and "_ChangedValue 12.5" to listeners.
QString reply(Request request, const QString &result);
QString valueEvent(const QString &value);

// A value a controller reported: its present value (a "@GetPresentValue" reply or a "_ChangedValue"
// event) or its set value ("@GetSettingValue"). The node is the sender without its channel; it views the
// received line and is good only while the report is handled.
struct Value
{
    QStringView node;
    bool setting = false;
    bool event = false;
    double value = qQNaN(); // NaN when the text is no one finite number: shown stale, never as 0
};

// Any other reply of a controller, read.
struct Report
{
    enum class Kind {
        None,           // no controller's answer: the router hands it on as it came
        SetPointAnswer, // a "@SetSettingValue" reply that is no error ("Ok:")
        Error,          // a reply whose text holds "Er:" in place of the result
    };
    Kind kind = Kind::None;
    Request request = Request::Other; // what the reply answers
    QString node;                     // the sender without its channel
    QString text;                     // the answer; for an error, from "Er:" on
    // For an error, the node the server names as down ("Er: H2_8500 is down." gives "H2_8500"), else empty.
    QString downNode;
    bool isDown() const { return text.contains(QLatin1String(" is down")); }
};

// Reads a line the router took apart. A value report gives true and fills `value`.
bool readValue(const StarsMessage &message, Value &value);
Report readReport(const StarsMessage &message);
// A node's presence event, heard under its bare name: "H2_8500>Ostrelle _Connected".
enum class Presence { None, Connected, Disconnected };
Presence readPresence(const StarsMessage &message);

// Reads a value report straight from a received line (simplified, as the line reader hands it) without
// building a message: the common line of a busy link costs no allocation. `scratch` holds the node's
// text. False for any line that is not a plain value report of one plain number; such a line takes the
// general way (StarsMessage, then readValue), which reads every line this one reads the same.
bool readValueLine(QLatin1String line, QString &scratch, Value &value);

// Reads one value: a finite number, as QString::toDouble reads it; NaN otherwise.
double readNumber(QStringView text);

} // namespace ControllerProtocol

Q_DECLARE_METATYPE(ControllerProtocol::Report)

#endif // CONTROLLERPROTOCOL_H
