#ifndef OSTRELLE_H
#define OSTRELLE_H

class QApplication;

// Answers what needs no window, before any window system is asked for: --help, --version and option
// values that cannot be used. So these work on a plain terminal and over SSH, where QApplication would
// end the process for want of a display. Returns the exit status, or -1 when the program goes on.
int answerWithoutWindow(int &argc, char *argv[]);

// The program: reads the command line, puts Core together and runs the event loop. Returns the exit
// status: 0 after a normal end, 1 when the options or the key file cannot be used.
int runOstrelle(QApplication &app);

#endif // OSTRELLE_H
