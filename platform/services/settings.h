#pragma once

#include <memory>
#include <string>

namespace services {

enum class LocationAuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3
};

// What the device's services are set to, beside base::DeviceSettings (which
// holds the device's accounts). Consumer key and secret belong to the
// application and come from its configuration, never from the code. The
// device program and tests replace the settings. Any thread: readers get an
// immutable snapshot.
struct ServiceSettings {
  // Where signed social requests go ("https://host" without a trailing
  // slash), and the application's consumer credentials they are signed with.
  std::string twitterAPIBaseURL = "https://api.twitter.com";
  std::string twitterConsumerKey;
  std::string twitterConsumerSecret;

  // The user's answer when the application first asks for the accounts of
  // a type; remembered by the account store afterwards.
  bool twitterAccessAnswer = true;
  bool friendnetAccessAnswer = true;
  // Some system versions refuse access without saying why (no error).
  bool accessDeniedWithoutError = false;
  // Whether the system knows the social network's account type at all.
  bool friendnetAccountTypeAvailable = false;
  // Whether the system offers a share sheet for the social network.
  bool friendnetShareSheetAvailable = false;

  // Text messages: unset follows the idiom (the phone sends, the tablet not).
  int canSendText = -1;

  // Push: the device token as hexadecimal (empty: one the device keeps), or
  // an error text that makes every registration fail.
  std::string pushDeviceToken;
  std::string pushRegistrationError;

  // The advertising identifier ("E621E1F8-...") ; empty: the service is absent.
  std::string advertisingIdentifier;
  bool advertisingTrackingEnabled = true;

  // Location services.
  bool locationServicesEnabled = true;
  LocationAuthorizationStatus locationAuthorization = LocationAuthorizationStatus::NotDetermined;
  // The user's answer to the authorisation prompt.
  bool locationPromptAnswer = true;
};

std::shared_ptr<const ServiceSettings> serviceSettings();
void setServiceSettings(ServiceSettings settings);

}  // namespace services
