#include "launcher/app/entry.h"

int main(int argc, char** argv) {
    return TavolanMain(argc, argv);
}
