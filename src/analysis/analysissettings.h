// CAnalysisSettingsInterface: the back channel from the tremor analyser to the application's
// analysis settings.
//
// The application owns the settings (the properties window edits them); the analyser writes back
// what it decides itself: the area of interest after a click or a size change, the font size it
// derives from the frame height, and whether results are ready for export.
//
// Threads: the calls come from whichever thread drives the analyser (the user-interface thread for
// the settings operations, the processing core's worker for frames), always with the analyser's
// lock held. An implementation must return promptly, must not call back into the analyser and must
// not wait for another thread; a refresh of a window is queued to the GUI thread, not done inline
// from the worker.
#pragma once

#include <cstdint>

class CAnalysisSettingsInterface
{
public:
    // The area of interest in percent of the picture (left and top may be negative or exceed 100
    // when the area reaches over the border) and the overlay's font size in pixels.
    virtual void SetAreaOfInterest(int32_t widthPercent, int32_t heightPercent, int32_t leftPercent,
                                   int32_t topPercent) = 0;
    virtual void SetFontSize(int32_t pixels) = 0;
    // Whether the last processed frame drew the summary, so that the results can be saved.
    virtual void SetResultsReady(bool ready) = 0;
    // Asks the properties window to show the values written above.
    virtual void RefreshProperties() = 0;

protected:
    ~CAnalysisSettingsInterface() = default;
};
