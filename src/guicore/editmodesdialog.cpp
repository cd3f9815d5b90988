#include "guicore/editmodesdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

CEditModesDialog::CEditModesDialog(QWidget* parent,
                                   const std::array<CString, kEditModeCount>& names)
    : QDialog(parent)
{
    setWindowTitle("Edit Modes");
    setAccessibleName("Edit Modes");

    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({"Property", "Value"});
    auto* block = new QStandardItem("Edit Mode Names");
    block->setEditable(false);
    block->setToolTip("Names for edit modes.");
    auto* blockValue = new QStandardItem;
    blockValue->setEditable(false);
    for (int i = 0; i < kEditModeCount; ++i) {
        // The labels count the tenth mode as 10, although its name and hot key say 0.
        auto* label = new QStandardItem(QString("Edit Mode %1").arg(i + 1));
        label->setEditable(false);
        label->setToolTip(QString("Name for edit mode %1.").arg(i + 1));
        auto* value = new QStandardItem(QString::fromUtf8(names[static_cast<size_t>(i)].c_str()));
        value->setToolTip(label->toolTip());
        block->appendRow({label, value});
    }
    m_model->appendRow({block, blockValue});

    m_view = new QTreeView(this);
    m_view->setObjectName("Property Window");
    m_view->setAccessibleName("Property Window");
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_view->expandAll();
    m_view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_view->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(420, 340);
}

std::array<CString, kEditModeCount> CEditModesDialog::GetNames() const
{
    std::array<CString, kEditModeCount> names;
    const QStandardItem* block = m_model->item(0, 0);
    for (int i = 0; i < kEditModeCount; ++i)
        names[static_cast<size_t>(i)] = CString(block->child(i, 1)->text().toUtf8().toStdString());
    return names;
}
