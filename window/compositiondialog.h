#ifndef COMPOSITIONDIALOG_H
#define COMPOSITIONDIALOG_H

#include <QDialog>

#include "compositioncalculator.h"
#include "gaslinesetup.h"

namespace Ui {
class CompositionDialog;
}

// "Fill from composition…": the operator types a total flow and the share of each gas wanted in the
// mixture; the dialog shows, as they type, the flow of every line and what the rounded flows really
// give, or why the mixture cannot be made. Ok is offered only for a mixture that can be made.
class CompositionDialog : public QDialog
{
    Q_OBJECT

public:
    CompositionDialog(const GasLineSetup &setup, int rowNumber, QWidget *parent = nullptr);
    ~CompositionDialog() override;

    // Starts from the mixture a row's flows make, so a filled row can be changed rather than retyped.
    // Flows on a line whose cylinder is not set cannot be read back; then the dialog starts empty.
    void setStartingFlows(const std::array<double, GasCount> &flows);

    // The flows to fill the row with; ok() once the dialog was accepted.
    CompositionResult result() const { return current; }

private slots:
    void recompute();

private:
    Ui::CompositionDialog *ui;
    GasLineSetup lines;
    CompositionResult current;
};

#endif // COMPOSITIONDIALOG_H
