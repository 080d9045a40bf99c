// Floor: a program that starts and exits, built like Frontly.
int main()
{
    return 0;
}
