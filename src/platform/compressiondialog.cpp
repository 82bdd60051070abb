/*
 * Shows the given codec names in a combo box and a quality slider from 1 to 100 with a live number
 * beside it; after the dialog ends the caller reads chosen() and quality(). The slider's
 * valueChanged drives showQuality, which keeps the label in step.
 */
#include "platform/compressiondialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

CompressionDialog::CompressionDialog(const QStringList& codecs, int chosen, int quality, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CompressionDialog"));
    setWindowTitle(QStringLiteral("Compression Settings"));

    m_codecs = new QComboBox(this);
    m_codecs->setObjectName(QStringLiteral("PopupCompressor"));
    m_codecs->addItems(codecs);
    // An index out of range, say -1 or codecs.size(), leaves the combo on the first item, or on
    // none when the list is empty.
    if (chosen >= 0 && chosen < codecs.size())
        m_codecs->setCurrentIndex(chosen);

    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setObjectName(QStringLiteral("SliderQuality"));
    m_quality->setRange(1, 100);
    // A stored quality of 0 or 150 opens as 1 or 100.
    m_quality->setValue(std::clamp(quality, 1, 100));
    m_qualityText = new QLabel(this);
    // Reserving the width of the widest value, 100, keeps the slider from shifting as the number
    // changes.
    m_qualityText->setMinimumWidth(m_qualityText->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    connect(m_quality, &QSlider::valueChanged, this, &CompressionDialog::showQuality);
    // Called by hand because setValue ran before the connection, so the label would otherwise
    // start empty.
    showQuality(m_quality->value());

    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(QStringLiteral("Least"), this));
    qualityRow->addWidget(m_quality, 1);
    qualityRow->addWidget(new QLabel(QStringLiteral("Best"), this));
    qualityRow->addWidget(m_qualityText);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing to write with when the library has no encoder at all.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!codecs.isEmpty());

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Compressor:"), m_codecs);
    form->addRow(QStringLiteral("Quality:"), qualityRow);
    form->addRow(buttons);
}

int CompressionDialog::chosen() const
{
    // -1 when no codec was listed.
    return m_codecs->currentIndex();
}

int CompressionDialog::quality() const
{
    return m_quality->value();
}

void CompressionDialog::showQuality(int value)
{
    m_qualityText->setText(QString::number(value));
}
