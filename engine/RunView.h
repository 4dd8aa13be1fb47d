// What a script run shows while it walks its lines, and the one moment per
// line where it lets its surroundings act: the wizard's progress bar, label
// and cancel button (ui/ControlsRunView.h), or velka's terminal.
#pragma once
#include <cstdint>
#include <string>

class TRunView {
public:
    // The bar's range, set at the start of every run; Max >= Min.
    virtual void SetRange(int32_t Min, int32_t Max) = 0;
    virtual void SetPosition(int32_t Position) = 0;
    // progressmessage: the whole argument.
    virtual void SetMessage(const std::string& Text) = 0;
    // allowcancel: whether a cancel request may be made from now on.
    virtual void SetCancelEnabled(bool Enabled) = 0;
    // After every line: the wizard dispatches its waiting messages here, so a
    // cancel request set during this call is seen before the next line.
    virtual void ProcessMessages() = 0;
    // Before every line of an install: whether the user has asked to cancel
    // (the wizard's cancel button, confirmed); the install then runs its
    // cancel script instead of the rest. A removal never asks.
    virtual bool CancelRequested() { return false; }
    // Before a line that may work for long (the extraction of a large member):
    // whatever waits to be drawn is drawn now, so that the screen shows the
    // run's true state while that line works. Nothing is dispatched here.
    virtual void BeforeLongLine() {}
    // A line whose path was refused (it would leave the game folder, or lead
    // through a link there) and so did nothing; the wizard shows nothing.
    virtual void LineRefused(const std::string& Line, const std::string& Reason) { (void)Line, (void)Reason; }

protected:
    ~TRunView() = default;
};
