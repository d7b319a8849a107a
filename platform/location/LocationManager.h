// LocationManager: desired accuracy, a delegate, start and stop, and the latest fix with its time
// stamp. Fixes come from an injectable source (tests, the driver, later a real provider) and are
// delivered on the main run loop to every manager that is updating. A manager that never got a
// fix (a denied permission included) has none; stopping keeps the last one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Value.h"

namespace location {

struct Coordinate {
    double latitude = 0;  // degrees, south negative
    double longitude = 0; // degrees, west negative
    bool operator==(Coordinate const&) const = default;
};

struct Location {
    Coordinate coordinate;
    foundation::Date timestamp;
    double horizontalAccuracy = 0; // metres
    bool operator==(Location const&) const = default;
};

// Desired accuracies in metres.
constexpr double kAccuracyBest = -1;
constexpr double kAccuracyNearestTenMeters = 10;
constexpr double kAccuracyHundredMeters = 100;

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // On main, for each fix while the manager is updating; `oldLocation` is the previous fix.
    virtual void locationManagerDidUpdateToLocationFromLocation(LocationManager&, Location const& newLocation,
        std::optional<Location> const& oldLocation)
        = 0;
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    ~LocationManager();
    LocationManager(LocationManager const&) = delete;
    LocationManager& operator=(LocationManager const&) = delete;

    // Any thread.
    double desiredAccuracy() const;
    void setDesiredAccuracy(double metres);
    // Held weakly: the delegate's owner usually owns the manager.
    void setDelegate(std::weak_ptr<LocationManagerDelegate>);
    std::shared_ptr<LocationManagerDelegate> delegate() const;

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const;

    // The latest fix, whatever its age; none before the first.
    std::optional<Location> location() const;

private:
    LocationManager() = default;
    friend void injectFix(Location const&);
    void deliver(Location const&);

    mutable std::mutex m_mutex; // guards the fields below
    double m_desiredAccuracy = kAccuracyBest;
    std::weak_ptr<LocationManagerDelegate> m_delegate;
    bool m_updating = false;
    std::optional<Location> m_location;
};

// The fix source: hands the fix to every manager updating now, each on main (posted: never inline).
// Any thread.
void injectFix(Location const&);

} // namespace location
