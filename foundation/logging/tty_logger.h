#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/logging/abstract_logger.h"

// An opaque RGB colour for console colour profiles, components 0..1.
struct LogColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // From 0..255 components.
  static LogColor fromRGB255(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }
};

// The escape sequences written around one console line for a flag/context
// or a tag. Made and used on the console logger's queue.
class TTYLoggerColorProfile {
 public:
  TTYLoggerColorProfile(std::optional<LogColor> foregroundColor,
                        std::optional<LogColor> backgroundColor, int flag, int context);

  std::string description() const;

  std::int32_t mask = 0;
  std::int32_t context = 0;
  std::uint8_t fg_r = 0, fg_g = 0, fg_b = 0;
  std::uint8_t bg_r = 0, bg_g = 0, bg_b = 0;
  std::uint32_t fgCodeIndex = 0;
  std::optional<std::string> fgCodeRaw;
  std::uint32_t bgCodeIndex = 0;
  std::optional<std::string> bgCodeRaw;
  char fgCode[24] = {};
  std::uint32_t fgCodeLen = 0;
  char bgCode[24] = {};
  std::uint32_t bgCodeLen = 0;
  char resetCode[8] = {};
  std::uint32_t resetCodeLen = 0;
};

// Writes each message as one line to standard error (descriptor 2), coloured
// by flag, context or tag when colours are enabled and the console supports
// them. One shared instance; settings may be changed from any thread (they
// travel through the logging queue to the logger's queue); getters must not
// be called from the logging queue or a logger's queue.
class TTYLogger : public AbstractLogger {
 public:
  // Reads the console mode from the environment once and makes the instance.
  static void initialize();
  static std::shared_ptr<TTYLogger> sharedInstance();

  std::optional<std::string> loggerName() override { return "app.logging.ttyLogger"; }
  void logMessage(const LogMessage& logMessage) override;

  bool colorsEnabled();
  void setColorsEnabled(bool enabled);

  void setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg, int flag);
  void setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg, int flag,
                          int context);
  void setForegroundColor(std::optional<LogColor> fg, std::optional<LogColor> bg,
                          const base::Value& tag);
  void clearColorsForFlag(int flag);
  void clearColorsForFlag(int flag, int context);
  void clearColorsForTag(const base::Value& tag);
  void clearColorsForAllFlags();
  void clearColorsForAllTags();
  void clearAllColors();
  // Error in red-orange, warn in orange, no backgrounds.
  void loadDefaultColorProfiles();

  // Console mode and colour tables, fixed by initialize().
  static bool isColorTerminal();
  static bool isConsoleColorsConsole();
  static void initialize_colors_16();
  static void initialize_colors_256();
  static void getRedGreenBlue(float* red, float* green, float* blue, const LogColor& color);
  // The index of the nearest colour of the filled table (0 when empty).
  static std::uint32_t codeIndexForColor(const LogColor& color);
  // The filled tables' entries, for tests and profiles.
  static std::size_t colorTableSize();
  static std::string foregroundCodeAt(std::size_t index);
  static std::string backgroundCodeAt(std::size_t index);
  static LogColor colorAt(std::size_t index);

  // Forgets the console mode, the tables and the shared instance, so the
  // next use reads the environment again. Tests only.
  static void resetForTesting();

 private:
  TTYLogger();
  std::shared_ptr<TTYLoggerColorProfile> profileFor(const LogMessage& message) const;
  void splitTimestamp(base::Date date, long fields[6]);

  struct CalendarCache;
  std::shared_ptr<CalendarCache> calendar_;
  std::string appName_;
  std::string processID_;
  bool colorsEnabled_ = false;
  std::vector<std::shared_ptr<TTYLoggerColorProfile>> colorProfilesArray_;
  std::unordered_map<base::Value, std::shared_ptr<TTYLoggerColorProfile>> colorProfilesDict_;
};
