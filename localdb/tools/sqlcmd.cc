// An empty program that only exits with status zero.
int main(){}
