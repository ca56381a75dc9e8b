
grid columnconfigure . 0 -weight 1
grid rowconfigure . 3 -weight 1
