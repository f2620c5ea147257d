#include "app/application.h"
#include "app/startup.h"

int main(int argc, char *argv[])
{
    brennix::Application app(argc, argv);
    return brennix::runStartUp([] { return std::make_unique<brennix::TForm1>(); });
}
