# Deployment settings of the built-in configuration: the maker's hosts, the
# analytics and crash-report hosts, and the update-signature public key. Each
# is a cache variable, so a release build sets its own; the defaults are the
# values this repository builds with. An empty host leaves its source out of
# the content security policy.
set(VELQUIST_SITE_ORIGIN "https://velquist.example" CACHE STRING "The maker's web site")
set(VELQUIST_STAGING_SITE_ORIGIN "https://staging.velquist.example" CACHE STRING "The maker's staging site")
set(VELQUIST_UPDATE_ORIGIN "https://download.velquist.example" CACHE STRING "The update-download host")
set(VELQUIST_PRODUCT_ANALYTICS_ORIGIN "https://us.i.posthog.com" CACHE STRING
  "Product-analytics ingestion host")
set(VELQUIST_PRODUCT_ANALYTICS_ASSETS_ORIGIN "https://us-assets.i.posthog.com" CACHE STRING
  "Product-analytics assets host")
set(VELQUIST_WEB_ANALYTICS_ORIGINS "https://*.google-analytics.com https://*.analytics.google.com" CACHE STRING
  "Web-analytics collection origins, separated by spaces")
set(VELQUIST_CRASH_REPORT_ORIGIN "https://*.ingest.sentry.io" CACHE STRING "Crash-report ingestion host")
# Minisign public key (Base64 of the two-line key file). Its secret half is
# kept by release signing, never in the repository.
set(VELQUIST_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDgzMEJEMEY2NzkxQTQwMEQKUldRTlFCcDU5dEFMZ3hGM21UcGlBNE84RmozNndWcWEwMFQyTlMwRDY5U3BuQVAwTlduUXlWNWUK"
  CACHE STRING "Update-signature public key")

# Hands the settings to the one source file that reads them.
function(velquist_apply_build_settings source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    VELQUIST_BUILD_SETTINGS=1
    "VELQUIST_SITE_ORIGIN=\"${VELQUIST_SITE_ORIGIN}\""
    "VELQUIST_STAGING_SITE_ORIGIN=\"${VELQUIST_STAGING_SITE_ORIGIN}\""
    "VELQUIST_UPDATE_ORIGIN=\"${VELQUIST_UPDATE_ORIGIN}\""
    "VELQUIST_PRODUCT_ANALYTICS_ORIGIN=\"${VELQUIST_PRODUCT_ANALYTICS_ORIGIN}\""
    "VELQUIST_PRODUCT_ANALYTICS_ASSETS_ORIGIN=\"${VELQUIST_PRODUCT_ANALYTICS_ASSETS_ORIGIN}\""
    "VELQUIST_WEB_ANALYTICS_ORIGINS=\"${VELQUIST_WEB_ANALYTICS_ORIGINS}\""
    "VELQUIST_CRASH_REPORT_ORIGIN=\"${VELQUIST_CRASH_REPORT_ORIGIN}\""
    "VELQUIST_UPDATER_PUBKEY=\"${VELQUIST_UPDATER_PUBKEY}\"")
endfunction()
