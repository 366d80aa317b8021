// Parsing cost of a received line, beside the bare cost of turning the same bytes into a QString.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QVector>

#include "qstars.h"
#include "starsmessage.h"

namespace {

// What the client sees most: replies and value-change events of the six controllers.
QVector<QByteArray> sampleLines()
{
    const char *nodes[] = {"H2_8500.1", "NO_8500.1", "CO_8500.1", "C3H6_8500.1", "O2_8500.1", "He_8500.1"};
    QVector<QByteArray> lines;
    int i = 0;
    for (const char *node : nodes) {
        for (int k = 0; k < 16; ++k, ++i) {
            const QByteArray value = QByteArray::number(12.5 + i * 0.37, 'g', 6);
            const char *word = (k % 3 == 0) ? "@GetPresentValue" : (k % 3 == 1) ? "_ChangedValue" : "@GetSettingValue";
            lines << QByteArray(node) + ">Ostrelle " + word + ' ' + value;
        }
    }
    return lines;
}

void BM_ToQString(benchmark::State &state)
{
    const QVector<QByteArray> lines = sampleLines();
    for (auto _ : state) {
        for (const QByteArray &l : lines) {
            QString s = QString::fromUtf8(l);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ToQString);

// What the receive path does with each line: convert it and parse it into a fresh record.
void parseAll(benchmark::State &state, const QVector<QByteArray> &lines)
{
    for (auto _ : state) {
        for (const QByteArray &l : lines) {
            StarsMessage m;
            m.parse(QString::fromUtf8(l));
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}

void BM_Parse(benchmark::State &state)
{
    const QVector<QByteArray> lines = sampleLines();
    parseAll(state, lines);
}
BENCHMARK(BM_Parse);

// What any parse into this record costs at least: the line's conversion and one string per field, with
// where each field starts and ends already known (taken from a parse before the timing). What BM_Parse
// costs beyond this is the finding of the parts.
void BM_FieldsOnly(benchmark::State &state)
{
    const QVector<QByteArray> lines = sampleLines();
    struct Cut { int from, fromNode, to, command; };
    QVector<Cut> cuts;
    for (const QByteArray &l : lines) {
        StarsMessage m;
        m.parse(QString::fromUtf8(l));
        cuts.append({int(m.from.size()), int(m.fromNode.size()), int(m.to.size()), int(m.command.size())});
    }
    for (auto _ : state) {
        for (int i = 0; i < lines.size(); ++i) {
            const Cut &c = cuts.at(i);
            const QString text = QString::fromUtf8(lines.at(i));
            const QChar *p = text.constData();
            StarsMessage m;
            m.from = QString(p, c.from);
            m.fromNode = QString(p, c.fromNode);
            m.fromSub = QString(p + c.fromNode + 1, c.from - c.fromNode - 1);
            m.to = QString(p + c.from + 1, c.to);
            m.toNode = m.to;
            const int command = c.from + c.to + 2;
            m.command = QString(p + command, c.command);
            m.arguments = QString(p + command + c.command + 1, text.size() - command - c.command - 1);
            m.argumentList = QStringList{m.arguments};
            m.type = StarsMessage::Command;
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_FieldsOnly);

// The same lines as a sloppy sender might write them (a tab, a doubled blank, a CR): the rarer path,
// which makes a simplified copy first.
void BM_ParseUnsimplified(benchmark::State &state)
{
    QVector<QByteArray> lines = sampleLines();
    for (QByteArray &l : lines)
        l = l.replace(' ', "\t ") + "\r";
    parseAll(state, lines);
}
BENCHMARK(BM_ParseUnsimplified);

// Best and worst of the repetitions, beside Google Benchmark's mean and median.
double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// A line of the given length that arrives one byte at a time, the reader looking after every byte, as the
// client does on every notification; with and without remembering how far the waiting line was searched.
void longLineBytewise(benchmark::State &state, bool remember)
{
    const int length = int(state.range(0));
    QByteArray line(length - 1, 'x');
    line += '\n';
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadOnly);
        buffer.buffer().reserve(length);
        StarsLineScan scan;
        QString text;
        int taken = 0;
        for (int i = 0; i < length; ++i) {
            buffer.buffer().append(line.at(i));
            taken += remember ? readStarsLine(&buffer, text, scan) : readStarsLine(&buffer, text);
        }
        if (taken != 1)
            state.SkipWithError("the line was not taken once");
    }
    state.SetBytesProcessed(state.iterations() * length);
}

void BM_LongLineBytewiseAfresh(benchmark::State &state)
{
    longLineBytewise(state, false);
}
BENCHMARK(BM_LongLineBytewiseAfresh)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4095)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);

void BM_LongLineBytewiseScanKept(benchmark::State &state)
{
    longLineBytewise(state, true);
}
BENCHMARK(BM_LongLineBytewiseScanKept)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4095)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);

} // namespace

BENCHMARK_MAIN();
