#!/usr/bin/env python3
"""Shows that each safety guard has a test that fails without it.

For each guard in turn: take it out with one edit, build the tests that cover it, run them, and put the
source back (also when interrupted). Prints, per guard, the tests that failed. A guard whose tests all
pass is reported as NOT CAUGHT, and the script then exits with status 1.

    python3 tools/guardcheck.py [NUMBER ...]     # from the repository root, after a build in build/

The build tree is left with the last edit's objects: rebuild afterwards (cmake --build build).
Needs a clean working tree for the files it edits; it refuses otherwise.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.chdir(ROOT)
B = 'build/tests'
T = {'guard': f'{B}/run/tst_safetyguard', 'engine': f'{B}/run/tst_runengine',
     'mw': f'{B}/window/tst_mainwindow', 'core': f'{B}/window/tst_core',
     'doc': f'{B}/window/tst_documentwindow',
     'panel': f'{B}/devices/tst_kofloc8500', 'stars': f'{B}/stars/tst_qstars',

     'failsafe': f'{B}/window/tst_failsafe',
     'tracker': f'{B}/run/tst_setpointtracker', 'live': f'{B}/run/tst_linkliveness',
     'signal': f'{B}/window/tst_endbysignal', 'rec': f'{B}/record/tst_recordedrun',
     'session': f'{B}/session/tst_feedsession', 'breaker': f'{B}/breaker/tst_breaker',
     'pfile': f'{B}/table/tst_parameterfile',
     'node': f'{B}/node/tst_nodeservice', 'remote': f'{B}/node/tst_remote', 'link': f'{B}/link/tst_link'}

# (guard, file, text that makes the guard, text without it, tests that must catch it)
M=[
 ('Stop sends the safe state','run/feedsession.cpp','''    for (Gas gas : lines) {
        if (isOnline(gas))
            send(gas, 0.0);
    }''','',['session','mw','core']),
 ('Between rows (purge)','run/safetyguard.cpp','''            if (!(run.at(j).flows[gasIndex(opens)] > 0.0))
                continue;''','''            continue;''',['guard','engine','core','mw']),
 ('Open refused during a run','window/mainwindow.cpp','''    if (!engine->isActive())
        return false;
    QMessageBox::warning(this, tr("Open Parameters"), tr("Stop the run before opening a parameter file."));
    return true;''','''    return false;''',['mw','core','doc']),
 ('Manual entry guard','devices/kofloc8500.cpp','''        const QString refusal = setPointGuard(text.toDouble());''','''        const QString refusal;''',['panel','mw','core']),
 ('Lost link stops the run','run/feedsession.cpp','''    m_engine->abort(RunEngine::StopReason::LinkLost);''','',['mw','core']),
 ('Close during a run asks','window/mainwindow.cpp','''    if (!engine->isActive() && flowing.isEmpty()) {
        if (!maybeSave()) {''','''    if (true) {
        if (!maybeSave()) {''',['mw','core','breaker']),
 ('Error reply or unconfirmed set-point stops the run','run/feedsession.cpp','''    if (m_engine->isActive())
        m_engine->fail(answer.startsWith''','''    if (false)
        m_engine->fail(answer.startsWith''',['mw','core','failsafe']),
 ('Interlock within a row (all rows)','run/safetyguard.cpp','''        if (lenientFlow(r.flows[gasIndex(Gas::H2)]) > 0.0 && lenientFlow(r.flows[gasIndex(Gas::O2)]) > 0.0)''','''        if (false)''',['guard','mw']),
 ('Live state (first row, each row start, typed values)','run/safetyguard.cpp','''        if (flows[gasIndex(pair[0])] > 0.0 && blocksPartner(pair[1]))''','''        if (false)''',['guard','engine','mw','core']),
 ('Row re-checked as it starts','run/runengine.cpp','''    const GuardResult checked = m_guard->checkStep(step);''','''    const GuardResult checked;''',['engine']),
 ('Flow entries','run/safetyguard.cpp','''    if (!ok || !std::isfinite(value) || value < 0.0)''','''    if (!ok)''',['guard','mw']),
 ('Time entries','run/safetyguard.cpp','''    if (hours > 23 || minutes > 59)''','''    if (false)''',['guard','mw']),
 ('Ticked row after the end','run/safetyguard.cpp','''    for (int i = end + 1; i < plan.size(); ++i) {''','''    for (int i = plan.size(); i < plan.size(); ++i) {''',['guard','mw']),
 ('Full scale','run/safetyguard.cpp','''        if (limit > 0.0 && value > limit)
            return refuse(GuardResult::FullScale,
                          tr("Row %1''','''        if (false)
            return refuse(GuardResult::FullScale,
                          tr("Row %1''',['guard']),
 ('Full scale (manual)','run/safetyguard.cpp','''    if (limit > 0.0 && value > limit)
        return refuse(GuardResult::FullScale,
                      tr("The %1''','''    if (false)
        return refuse(GuardResult::FullScale,
                      tr("The %1''',['guard']),
 ('End of run: safe state when chosen','run/runengine.cpp','''        if (m_endAction == EndAction::SafeState)
            emit safeStateDue();''','',['engine','mw']),
 ('Stale confirmation','window/mainwindow.cpp','''    if (engine->revision() != asked) {''','''    if (false) {''',['mw']),
 ('Parameter file size limit','parameters/parameterfile.cpp','''    switch (SmallFile::read(path, MaxBytes, &bytes, &reason)) {''','''    switch (SmallFile::read(path, qint64(1) << 40, &bytes, &reason)) {''',['mw','pfile']),
 ('Typing filters','table/condition.cpp','''    ui->time->setValidator(timeValidator);''','''    Q_UNUSED(timeValidator); Q_UNUSED(flowValidator); return;''',['mw']),
 ('Controller down refuses Execute','run/safetyguard.cpp','''        if (!state.online) {
            QString text''','''        if (false) {
            QString text''',['guard','mw','core']),
 ('No link refuses Execute','run/safetyguard.cpp','''    if (!m_linkUp)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."));
    const GuardResult down = checkControllers(tr("Wait''','''    if (false)
        return refuse(GuardResult::NoLink, tr("Not connected to the STARS server."));
    const GuardResult down = checkControllers(tr("Wait''',['guard','mw','core']),
 ('Skip keeps the purge','run/runengine.cpp','''        result = m_guard->checkPurgeFor(step.flows, step.row);
        if (!result.ok())
            return result;''','',['engine']),
 ('Unknown is not closed','run/safetyguard.cpp','''    if (!state.online || std::isnan(state.settingValue) || std::isnan(state.presentValue))
        return LineFlow::Unknown;''','',['guard','failsafe']),
 ('Stale values are unknown','run/safetyguard.cpp','''    if (m_linkUp && now() - state.reportedAt > StaleMs)''','''    if (false)''',['guard']),
 ('A set-point on its way counts as flowing','run/safetyguard.cpp','''state.sentValue > 0.0 || state.presentValue''','''state.presentValue''',['guard','mw']),
 ('Unconfirmed safe state is an alarm','run/feedsession.cpp','''    if (report.confirmed()) {
        settleOutcome(report);
        QString status;''','''    if (true) {
        settleOutcome(report);
        QString status;''',['failsafe','rec','session']),
 ('An error reply confirms nothing','run/setpointtracker.cpp','''        if (answer.trimmed().startsWith(QLatin1String("Er:"))) {''','''        if (false) {''',['tracker','failsafe']),
 ('The read-back must agree','run/setpointtracker.cpp','''        if (sameValue(wanted, value))''','''        if (true)''',['tracker','failsafe']),
 ('Silence by the deadline confirms nothing','run/setpointtracker.cpp','''            const bool ok = line.queue.constFirst().ok;''','''            const bool ok = true;''',['tracker']),
 ('Closing waits for the safe state','window/mainwindow.cpp','''        showMessage(tr("Closing the gas lines…"));
        event->ignore();''','''        event->accept();''',['mw','failsafe']),
 ('No set-point into a silent link','run/linkliveness.cpp','''    if (isAlive() && m_waiting.isEmpty()) {''','''    if (true) {''',['live','failsafe']),
 ('A controller that leaves stops the run','run/feedsession.cpp','''    if (m_engine->isActive())
        m_engine->fail(RunEngine::StopReason::ControllerLeft,''','''    if (false)
        m_engine->fail(RunEngine::StopReason::ControllerLeft,''',['failsafe','rec']),
 ('Purge on every path','run/safetyguard.cpp','''    if (closedAt == LineState::Never || since >= PurgeMs)''','''    if (true)''',['guard','engine','failsafe','core']),
 ('Typed values are numbers of 0 or more','devices/kofloc8500.cpp','''    if (!ok || !std::isfinite(v) || v < 0.0) {''','''    if (!ok) {''',['panel']),
 ('Typed values: ceiling without a full scale','run/safetyguard.cpp','''    if (!(limit > 0.0) && value > CeilingSccm)''','''    if (false)''',['guard']),
 ('Closing first at a row change','run/feedsession.cpp','''        if (flows[i] > 0.0)
            opens = true;
        else
            send(gasAt(i)''','''        if (flows[i] > 0.0)
            opens = true;
        if (true)
            send(gasAt(i)''',['session','core','mw']),
 ('A signal ends through the safe state','run/feedsession.cpp','''    if (!mayFlow)
        return false;''','''    if (true)
        return false;''',['signal','session']),
 ('Closing: an unknown line counts as flowing','run/feedsession.cpp','''        if (m_guard.flow(gas) != LineFlow::Closed)''','''        if (m_guard.isFlowing(gas))''',['session','failsafe']),
 ('A row never ends early','run/runengine.cpp','''    const qint64 left = m_rowEndsAt + slack - m_clock->steadyMs();
    if (left > 0) {''','''    const qint64 left = m_rowEndsAt + slack - m_clock->steadyMs();
    if (false) {''',['engine']),
 ('Key file size limit','stars/keyfile.h','''constexpr qint64 maxBytes = 64 * 1024;''','''constexpr qint64 maxBytes = 1024 * 1024;''',['stars']),
 ('A typed value that waited is checked again before it counts','run/feedsession.cpp','''        if (m_guard.checkManual(gas, value).ok())
            send(gas, value''','''        if (true)
            send(gas, value''',['session']),
 ("A node's Stop is answered once its safe state settled",'node/nodeservice.cpp','''    if (outcome.settled())
        return stopReply(outcome);
    m_replyLater = true;
    return QString();''','''    return done(QString());''',['node','remote']),
 ('A Stop still unconfirmed at its deadline is no Ok:','node/nodeservice.cpp','''    if (outcome.failures.isEmpty())
        return refusal(NodeService::tr("Safe state not confirmed: no answer yet."));''','''    return done(QString());''',['node']),
 ('A run that ends with the safe state ends its log with the outcome','run/feedsession.cpp','''        if (row > 0 && m_engine->endAction() == RunEngine::EndAction::SafeState) {''','''        if (false) {''',['session']),
 ('No box runs an event loop inside the link\'s handlers (lost link)','window/mainwindow.cpp','''        showReport(QMessageBox::Warning, tr("Run stopped"),
                   tr("The link to the STARS server was lost.''','''        QMessageBox::warning(this, tr("Run stopped"),
                   tr("The link to the STARS server was lost.''',['link']),
 ('Enter on rejected text says why','devices/kofloc8500.cpp','''        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ui->SV->hasAcceptableInput())''','''        if (false)''',['panel','mw']),
]


def main():
    only = sys.argv[1:]
    files = sorted({m[1] for m in M})
    dirty = subprocess.run(['git', 'status', '--porcelain', '--'] + files, capture_output=True, text=True).stdout
    if dirty.strip():
        sys.exit('guardcheck: these files have changes of their own; commit or stash them first:\n' + dirty)
    # A guard taken out may leave a test waiting on a box nobody answers: fail it sooner than Qt would.
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QTEST_FUNCTION_TIMEOUT='30000')
    missed = 0
    for i, (name, path, old, new, tests) in enumerate(M):
        if only and str(i) not in only:
            continue
        src = open(path).read()
        if src.count(old) != 1:
            print(f'[{i}] {name}: the guard\'s text is not found once in {path}; update this script', flush=True)
            missed += 1
            continue
        open(path, 'w').write(src.replace(old, new))
        try:
            targets = ' '.join(os.path.basename(T[t]) for t in tests)
            b = subprocess.run(f'cmake --build build -j2 --target {targets}', shell=True, capture_output=True, text=True)
            if b.returncode != 0:
                print(f'[{i}] {name}: build failed\n' + b.stdout[-1500:], flush=True)
                missed += 1
                continue
            lines = []
            caught = False
            for t in tests:
                r = subprocess.run(f'timeout 150 {T[t]}', shell=True, capture_output=True, text=True, env=env)
                fails = sorted(set(re.findall(r'FAIL!  : \w+::(\w+(?:\([^)]*\))?)', r.stdout)))
                caught = caught or bool(fails)
                lines.append(f'{os.path.basename(T[t])}: ' + (', '.join(fails) if fails else 'all passed'))
            print(f'[{i}] {name}: ' + ('caught' if caught else 'NOT CAUGHT') + '\n   ' + '\n   '.join(lines), flush=True)
            missed += 0 if caught else 1
        finally:
            open(path, 'w').write(src)
    sys.exit(1 if missed else 0)


if __name__ == '__main__':
    main()
