/*
 * Fixed addresses and request values for a sign-in that trades a device code for a Microsoft
 * token, then an Xbox user token, an XSTS token and a game login.
 */
#pragma once
// The Microsoft identity platform, Xbox Live and game-account services, and the
// public values those services expect from every client.
namespace quendari::accounts {

inline constexpr const char* kDeviceCodeUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/devicecode";
inline constexpr const char* kTokenUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
inline constexpr const char* kDeviceLoginPage = "https://www.microsoft.com/link";
// offline_access asks Microsoft for a refresh token; microsoft_sign_in_chain cannot finish a first
// sign-in without one.
inline constexpr const char* kMicrosoftScope = "XboxLive.signin offline_access";

inline constexpr const char* kXboxUserTokenUrl = "https://user.auth.xboxlive.com/user/authenticate";
inline constexpr const char* kXboxSiteName = "user.auth.xboxlive.com";
inline constexpr const char* kXboxRelyingParty = "http://auth.xboxlive.com";

inline constexpr const char* kXstsUrl = "https://xsts.auth.xboxlive.com/xsts/authorize";
// The relying party names the service an XSTS token is meant for, so it differs from the user
// token's.
inline constexpr const char* kGameServicesRelyingParty = "rp://api.minecraftservices.com/";

inline constexpr const char* kGameLoginUrl = "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr const char* kGameProfileUrl = "https://api.minecraftservices.com/minecraft/profile";

}  // namespace quendari::accounts
