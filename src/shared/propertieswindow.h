// The properties window: the property list, a 4-pixel split bar under it and a description pane
// that shows the selected row's name and description. It passes the list's value announcements on
// to its own listeners (the publishers of the properties).
//
// A plain QWidget: a host (a tool-window pane, a dialog) may reparent it. Its geometry follows
// the rules of ComputePropertiesWindowLayout and DescriptionHeightForSplit. GUI thread only.
#pragma once

#include "shared/propertieslist.h"

#include <QWidget>

#include <functional>
#include <vector>

class CPropertiesWindow;
class QLabel;

class CPropertiesWindowListener
{
public:
    virtual ~CPropertiesWindowListener() = default;
    virtual void OnPropertyChanging(CPropertiesWindow* window, CProperty* property) = 0;
    virtual void OnPropertyChanged(CPropertiesWindow* window, CProperty* property) = 0;
    virtual void OnPropertyChangeFinished(CPropertiesWindow* window, CProperty* property,
                                          bool committed) = 0;
};

// Where the parts go for a client height h and a description height d: the list takes
// max(h − d, h / 2) from the top, the split bar the next 4 pixels, the pane the rest. Nothing is
// negative or reaches below h, however small the window.
struct PropertiesWindowLayout
{
    int listHeight;
    int barTop;
    int barHeight;
    int paneTop;
    int paneHeight;
};
constexpr int kPropertiesSplitBarHeight = 4;
PropertiesWindowLayout ComputePropertiesWindowLayout(int clientHeight, int descriptionHeight);
// The description height after the split bar was dragged to y: h − y, at most (h + 1) / 2 and at
// least 4.
int DescriptionHeightForSplit(int clientHeight, int splitY);

class CPropertiesWindow : public QWidget, public CPropertiesListListener
{
public:
    explicit CPropertiesWindow(const QString& title = QString(), QWidget* parent = nullptr);
    ~CPropertiesWindow() override;

    CPropertiesList* GetList() const { return m_list; }
    template <typename T> T* AddItem(std::unique_ptr<T> item)
    {
        return m_list->AddItem(std::move(item));
    }
    // Replaces every item.
    void SetItems(std::vector<std::unique_ptr<CPropertiesListItem>> items);
    void AddListener(CPropertiesWindowListener* listener);
    void RemoveListener(CPropertiesWindowListener* listener);
    // Repaints the values after the publisher changed them.
    void RefreshValues() { m_list->RefreshValues(); }

    int GetDescriptionHeight() const { return m_descriptionHeight; }
    // What the description pane shows.
    QString GetDescriptionName() const;
    QString GetDescriptionText() const;
    QWidget* GetSplitBar() const;
    QWidget* GetDescriptionPane() const { return m_pane; }

    // CPropertiesListListener
    void OnSelectionChanged(CPropertiesList* list, CPropertiesListItem* item) override;
    void OnPropertyChanging(CPropertiesList* list, CProperty* property) override;
    void OnPropertyChanged(CPropertiesList* list, CProperty* property) override;
    void OnPropertyChangeFinished(CPropertiesList* list, CProperty* property,
                                  bool committed) override;

    // The split bar moved to y (window coordinates).
    void OnSplitBarDragged(int y);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class CSplitBar;
    void Layout();

    CPropertiesList* m_list;
    CSplitBar* m_splitBar;
    QWidget* m_pane;
    QLabel* m_nameLabel;
    QLabel* m_descriptionLabel;
    std::vector<CPropertiesWindowListener*> m_listeners;
    int m_descriptionHeight = 60;
};
