// The feedback form's object. The service object makes one at start-up; the form itself comes
// with the sharing screens.
#pragma once

#include <memory>

namespace sharing {

class Feedback {
public:
    static std::shared_ptr<Feedback> create() { return std::shared_ptr<Feedback>(new Feedback); }
    virtual ~Feedback() = default;

protected:
    Feedback() = default;
};

} // namespace sharing
