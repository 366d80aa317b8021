// Parsing cost of a received line, beside the bare cost of turning the same bytes into a QString.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QVector>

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

void BM_Parse(benchmark::State &state)
{
    const QVector<QByteArray> lines = sampleLines();
    for (auto _ : state) {
        for (const QByteArray &l : lines) {
            StarsMessage m;
            m.parse(QString::fromUtf8(l));
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_Parse);

// The same lines as a sloppy sender might write them (a tab, a doubled blank, a CR): the rarer path,
// which makes a simplified copy first.
void BM_ParseUnsimplified(benchmark::State &state)
{
    QVector<QByteArray> lines = sampleLines();
    for (QByteArray &l : lines)
        l = l.replace(' ', "\t ") + "\r";
    for (auto _ : state) {
        for (const QByteArray &l : lines) {
            StarsMessage m;
            m.parse(QString::fromUtf8(l));
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ParseUnsimplified);

} // namespace

BENCHMARK_MAIN();
