// Placeholder until the door lands.
int app_main() { return 0; }
