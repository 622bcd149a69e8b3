// Writes the JSON Schemas of relaxbench-rate's files into a folder (dist/),
// made from the key tables its writers write from; with --check, says which
// of the folder's differ instead (the tests run it on dist/).
//   write_json_schemas [--check] DIR
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "output/json_schema.hpp"
#include "output/schema_files.hpp"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: write_json_schemas [--check] DIR\n";
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int status = 0;
  for (const schema_file& f : schema_files()) {
    const std::string path = dir + "/" + std::string(f.name);
    const std::string text = json_schema(f.keys());
    if (check) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream held;
      held << in.rdbuf();
      if (!in || held.str() != text) {
        std::cerr << path << " is not the schema of what relaxbench-rate writes: "
                  << "make it anew with cmake --build <build> --target json_schemas\n";
        status = 1;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::cerr << "write_json_schemas: " << path << ": cannot be written\n";
      return 1;
    }
    std::cout << "-- " << path << "\n";
  }
  return status;
}
