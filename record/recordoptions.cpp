/*
 * Declares the log-folder and alarm options on a command-line parser and turns their values into
 * RecordOptions. A default DeviationRules supplies both the defaults shown in the help and the
 * starting values, so an option left out keeps the built-in rule. Percent and seconds become a
 * fraction and milliseconds only after all four numbers pass their checks. The result is written
 * only when everything succeeded.
 */
#include "recordoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

const QString logDirName = QStringLiteral("log-dir");
const QString percentName = QStringLiteral("alarm-band-percent");
const QString minimumName = QStringLiteral("alarm-band-min");
const QString holdName = QStringLiteral("alarm-hold");
const QString settleName = QStringLiteral("alarm-settle");

// These strings have no class with translate functions, so they are looked up under the
// "RecordOptions" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("RecordOptions", text);
}

// A number from the command line within [low, high]; the option's default when it is not given.
bool readNumber(const QCommandLineParser &parser, const QString &name, double low, double high, double *value,
                QString *error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    // Bounds are inclusive, so --alarm-hold 0 fails because its low end is 1. The negated form
    // also rejects a value for which neither comparison holds, such as NaN.
    if (!ok || !(v >= low && v <= high)) {
        *error = tr("--%1 wants a number from %2 to %3, not \"%4\"")
                     .arg(name, QString::number(low), QString::number(high), parser.value(name));
        return false;
    }
    *value = v;
    return true;
}

} // namespace

void addRecordOptions(QCommandLineParser &parser)
{
    const DeviationRules d;
    parser.addOptions({
        {logDirName, tr("Folder for the run logs (default: Ostrelle in your documents folder)."), tr("DIR")},
        {percentName, tr("Alarm band around a set value, in percent of it (default %1).").arg(d.bandFraction * 100),
         tr("PERCENT")},
        {minimumName, tr("Smallest alarm band, in sccm (default %1).").arg(d.bandMinimum), tr("SCCM")},
        {holdName, tr("Seconds a present value must stay outside the band before the alarm (default %1).")
                       .arg(d.holdMs / 1000),
         tr("SECONDS")},
        {settleName, tr("Seconds after a set value changes before time outside the band counts (default %1).")
                         .arg(d.settleMs / 1000),
         tr("SECONDS")},
    });
}

bool readRecordOptions(const QCommandLineParser &parser, RecordOptions *options, QString *error)
{
    RecordOptions o;
    if (parser.isSet(logDirName)) {
        o.logFolder = parser.value(logDirName);
        if (o.logFolder.trimmed().isEmpty()) {
            *error = tr("--log-dir wants a folder");
            return false;
        }
    }
    // Defaults are put in command-line units here, for example 0.05 becomes 5 percent and 20000 ms
    // becomes 20 s, so readNumber can leave them untouched when an option is not given.
    double percent = o.rules.bandFraction * 100;
    double hold = o.rules.holdMs / 1000.0;
    double settle = o.rules.settleMs / 1000.0;
    const double day = 24 * 60 * 60;
    // Evaluation stops at the first bad option, so `error` names only that one and later options
    // are not checked.
    if (!readNumber(parser, percentName, 0, 100, &percent, error)
        || !readNumber(parser, minimumName, 0, 1e6, &o.rules.bandMinimum, error)
        || !readNumber(parser, holdName, 1, day, &hold, error)
        || !readNumber(parser, settleName, 0, day, &settle, error))
        return false;
    // Both defaults are nonzero, so this case arises only when both options are given as 0.
    if (percent == 0 && o.rules.bandMinimum == 0) {
        // A band of nothing would call every flicker of a reading an alarm.
        *error = tr("--%1 and --%2 cannot both be 0").arg(percentName, minimumName);
        return false;
    }
    o.rules.bandFraction = percent / 100.0;
    // The cast drops any fraction of a millisecond: 1.5 s becomes 1500 ms, and 0.0004 s becomes 0
    // ms.
    o.rules.holdMs = qint64(hold * 1000);
    o.rules.settleMs = qint64(settle * 1000);
    *options = o;
    return true;
}
