// The data-source store: one file per data source in one folder, holding the
// description bytes exactly as the plugin handed them over, mode 0600. File
// names are built from the kind and the display name, encoded, so a name can
// never become a path.
#pragma once
#include <string>
#include <vector>
#include "host/pghost.h"

namespace pghost {

class DataSourceStore {
 public:
  // Zero bytes appended to a description handed to an opener, so that a short
  // or damaged description reads as empty fields and never past its end.
  static constexpr size_t openerPadding = 8;
  // Largest description the store reads back; larger files count as damaged.
  static constexpr size_t maxDescription = 64 * 1024;

  explicit DataSourceStore(std::string folder) : folder_(std::move(folder)) {}
  // $XDG_CONFIG_HOME/pgplugin/datasources, else ~/.config/pgplugin/datasources;
  // on Windows %APPDATA%\pgplugin\datasources.
  static std::string defaultFolder();
  // The folder the settings name, or the default one when they name none.
  static std::string chosenFolder(const std::string& configured) {
    return configured.empty() ? defaultFolder() : configured;
  }
  const std::string& folder() const { return folder_; }

  // Stores (or replaces) a data source. Creates the folder (mode 0700) when missing.
  bool add(const std::string& name, const std::string& kind, const std::string& description,
           std::string* error) const;
  // The stored data sources sorted by name, then kind. A missing folder is an empty list.
  std::vector<DataSourceInfo> list(std::string* error) const;
  // Reads the description of `name` (of `kind`, or of any kind when empty).
  bool read(const std::string& name, const std::string& kind, DataSourceInfo* found,
            std::string* description, std::string* error) const;

  // As read, with openerPadding zero bytes appended: what an opener is handed.
  bool readForOpener(const std::string& name, DataSourceInfo* found, std::string* description,
                     std::string* error) const;

  // Letters, digits and '-' stay; every other byte becomes %XX.
  static std::string encode(const std::string& text);
  // The inverse of encode; false for text encode cannot have made.
  static bool decode(const std::string& text, std::string* out);
  // "<kind>_<name>", both encoded.
  static std::string fileName(const std::string& name, const std::string& kind);

 private:
  // The data source a directory entry names; false for anything else.
  static bool parseFileName(const std::string& file, DataSourceInfo* info);
  // A listing in its order: by name, then kind.
  static void sortListing(std::vector<DataSourceInfo>* found);
  // The file of data source `name` of `kind`, or of the first kind the folder
  // has for it when kind is empty; "" (and *error set) when there is none.
  std::string fileFor(const std::string& name, const std::string& kind, std::string* error) const;

  std::string folder_;
};

}  // namespace pghost
