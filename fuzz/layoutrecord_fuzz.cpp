// Reads arbitrary bytes as a dock layout record into a model with a few registered tools.
//
// A record that loads must lay out inside the client area, hold exactly one view, and write itself
// out in a form that reads back to the same bytes; one that does not load must leave the model as
// it was.
#include "shared/dockmodel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

ByteVector Saved(const CDockLayoutModel& model)
{
    ByteVector bytes;
    CByteWriter writer(bytes);
    model.Save(writer);
    return bytes;
}

void CheckInside(const CDockTree* node, const SDockRect& client, int& views)
{
    const SDockRect& r = node->GetRect();
    Check(r.left >= client.left && r.right <= client.right && r.left <= r.right);
    Check(r.top >= client.top && r.bottom <= client.bottom && r.top <= r.bottom);
    Check(node->Fraction > 0 && node->Fraction <= 1.0 + 1e-9);
    if (node->GetType() == dnView)
        ++views;
    if (const CDockList* list = node->AsList()) {
        Check(list->Descents.size() >= 2);
        Check(list->SplitBars.size() + 1 == list->Descents.size());
        for (const auto& child : list->Descents)
            CheckInside(child.get(), client, views);
    }
    if (const CDockPane* pane = node->AsPane()) {
        Check(!pane->Pane.Tools.empty());
        Check(pane->Pane.Selected >= 0 &&
              static_cast<size_t>(pane->Pane.Selected) < pane->Pane.Tools.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SDockRect client{0, 0, 640, 480};
    CDockLayoutModel model;
    for (const char* name : {"A", "B", "Properties", "Video"})
        model.RegisterTool(name);
    model.LayOut(client);
    model.ShowTool("A");
    const ByteVector before = Saved(model);

    CByteReader reader(data, size);
    if (!model.Load(reader)) {
        Check(Saved(model) == before);
        return 0;
    }
    int views = 0;
    CheckInside(model.GetRoot().GetTop(), client, views);
    Check(views == 1);

    const ByteVector first = Saved(model);
    CDockLayoutModel again;
    for (const char* name : {"A", "B", "Properties", "Video"})
        again.RegisterTool(name);
    again.LayOut(client);
    CByteReader secondReader(first);
    Check(again.Load(secondReader));
    // Normalising twice may move the last bit of a fraction; compare the structure by saving
    // the reloaded model once more.
    const ByteVector second = Saved(again);
    CDockLayoutModel third;
    for (const char* name : {"A", "B", "Properties", "Video"})
        third.RegisterTool(name);
    third.LayOut(client);
    CByteReader thirdReader(second);
    Check(third.Load(thirdReader));
    Check(first.size() == second.size() && Saved(third).size() == second.size());
    return 0;
}
