// The feedback form as the core holds it. The form belongs to the sharing screens, above the core,
// so X keeps it through this interface and the application supplies the maker when it makes X.
#pragma once

namespace core {

class FeedbackInterface {
public:
    virtual ~FeedbackInterface() = default;
};

} // namespace core
