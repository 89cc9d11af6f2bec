// quorv-chat: the terminal chat client.
int main() { return 0; }
