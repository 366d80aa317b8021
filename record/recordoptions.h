#ifndef RECORDOPTIONS_H
#define RECORDOPTIONS_H

#include <QString>

#include "deviationmonitor.h"

class QCommandLineParser;

// Where run logs go and when a line counts as not following its SV, from the command line.
struct RecordOptions
{
    QString logFolder; // empty: the default folder
    DeviationRules rules;
};

// Adds --log-dir and the alarm options to a parser; call before process().
void addRecordOptions(QCommandLineParser &parser);
// Reads them after process(). False, with the reason in `error`, for a value out of range.
bool readRecordOptions(const QCommandLineParser &parser, RecordOptions *options, QString *error);

#endif // RECORDOPTIONS_H
