// Placeholder entry until the host lands: runs the application directly.
int app_main();

int main() { return app_main(); }
