/*
 * Paces the drawing of a progress bar and a label. Both are put on hold at construction, and what
 * is set in between stays pending until ProcessMessages, BeforeLongLine or Flush shows it. The
 * first two also stamp what they drew through MarkDrawn, which starts a new frame. The controls
 * are kept by reference and must outlive this object, since the destructor releases the hold.
 */
#include "ui/ControlsRunView.h"

#include "ui/Forms.h"

TControlsRunView::TControlsRunView(TProgressBar& ProgressBar, TLabel& ProgressLabel, TButton& CancelButton,
                                   TClock clock)
    : ProgressBar(ProgressBar),
      ProgressLabel(ProgressLabel),
      CancelButton(CancelButton),
      clock_(clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now)),
      paced_{{ProgressBar}, {ProgressLabel}} {
    for (TPaced& p : paced_) p.control.SetHeld(true);
}

TControlsRunView::~TControlsRunView() {
    for (TPaced& p : paced_) p.control.SetHeld(false);
}

void TControlsRunView::ProcessMessages() {
    const bool lastLine = ProgressBar.Position() == ProgressBar.Max();
    const auto now = clock_();
    bool drew = false;
    for (TPaced& p : paced_) {
        // Drawn at 100 ms, a control is skipped at 115 and shown at 116.
        if (!p.control.HasHeld() || (!lastLine && p.everDrawn && now - p.drawn < Frame)) continue;
        p.control.ShowHeld();
        p.drawing = drew = true;
    }
    // A label is drawn by the dispatch that follows, so its frame starts after it.
    Application.ProcessMessages();
    if (drew) MarkDrawn();
}

void TControlsRunView::BeforeLongLine() {
    bool drew = false;
    for (TPaced& p : paced_)
        if (p.control.ShowHeld()) {
            p.control.Repaint();
            p.drawing = drew = true;
        }
    if (drew) MarkDrawn();
}

void TControlsRunView::MarkDrawn() {
    const auto after = clock_();
    for (TPaced& p : paced_) {
        if (!p.drawing) continue;
        // Clearing the mark keeps the next drawing of the other control from restarting this one's
        // frame.
        p.drawing = false;
        p.everDrawn = true;
        p.drawn = after;
    }
}

void TControlsRunView::Flush() {
    for (TPaced& p : paced_) p.control.ShowHeld();
}
