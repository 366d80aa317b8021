/*
 * Answers what needs no display first, then runs the windowed program.
 */
#include <QApplication>

#include "ostrelle.h"

int main(int argc, char *argv[])
{
    const int answered = answerWithoutWindow(argc, argv);
    if (answered >= 0)
        return answered;
    QApplication app(argc, argv);
    return runOstrelle(app);
}
