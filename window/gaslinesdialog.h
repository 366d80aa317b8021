#ifndef GASLINESDIALOG_H
#define GASLINESDIALOG_H

#include <QDialog>

#include "gaslinesetup.h"

namespace Ui {
class GasLinesDialog;
}

// Settings > Gas lines…: each line's cylinder, full scale and controller node. It checks what was
// typed and stays open, saying what is wrong, until every line makes sense; the caller stores and
// applies setup().
class GasLinesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GasLinesDialog(const GasLineSetup &setup, QWidget *parent = nullptr);
    ~GasLinesDialog() override;

    // What the operator set; meaningful once the dialog was accepted.
    GasLineSetup setup() const { return result; }

public slots:
    void accept() override;

private:
    // The form as a setup, or false with every problem in `problems`.
    bool readForm(GasLineSetup *out, QStringList *problems) const;

    Ui::GasLinesDialog *ui;
    GasLineSetup result;
};

#endif // GASLINESDIALOG_H
