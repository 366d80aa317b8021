/*
 * Wraps the loop-count field: it reports every text change together with the previous text, checks
 * the count against maxLoops on demand, and turns read-only for runs.
 */
#include "conditionpanel.h"
#include "ui_conditionpanel.h"

ConditionPanel::ConditionPanel(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ConditionPanel)
{
    ui->setupUi(this);
    // Seeds the previous text so the first change reports what the form started with.
    shownText = ui->lineEdit->text();
    connect(ui->lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString before = shownText;
        shownText = text;
        emit loopTextChanged(before, text);
    });
}

ConditionPanel::~ConditionPanel()
{
    delete ui;
}

QString ConditionPanel::loopText() const
{
    return ui->lineEdit->text();
}

bool ConditionPanel::loopCount(int *count) const
{
    const QString text = ui->lineEdit->text().trimmed();
    // Digits only: toInt() would also take a sign.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const int n = text.toInt(&ok);
    // An overflowing number fails ok; "0" or a count above maxLoops is refused the same way.
    if (!ok || n < 1 || n > maxLoops)
        return false;
    *count = n;
    return true;
}

void ConditionPanel::lock()
{
    ui->lineEdit->setReadOnly(true);
}

void ConditionPanel::unlock()
{
    ui->lineEdit->setReadOnly(false);
}

bool ConditionPanel::isLocked() const
{
    return ui->lineEdit->isReadOnly();
}

void ConditionPanel::setLoopCount(int count)
{
    // Goes through textChanged, so loopTextChanged fires just as for typing.
    ui->lineEdit->setText(QString::number(count));
}
